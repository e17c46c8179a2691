// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Trial read: what the reader outputs for a card whose answer cells are
// filled in a given way.
//
// Each data block is a row of questions; each question's options are the
// characters of the block's dataset (blank characters are gaps in the row, not
// options). A question gives one character of the output record, by the rule
// of its question type and the card's output codes. A block with digit count 0
// is not a question of its own: it and the blocks after it, up to and including
// the next block with count 1, are read as one question.
//
// Where the reader's behaviour is a matter of choice (a blank BCD digit, a
// pattern that the code table has no row for, ...), the reading carries a short
// note that says which rule gave the character, for the trial-read panel.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

class GForm;

// Filled cells of the card grid, as (column, row).
using GMarks = std::set<std::pair<int, int>>;

// Where a card's output codes come from: its own + line, the common format's
// (which speaks for every format without one of its own), or, when neither
// has one, the reader's built-in "+ 1 . >".
enum class GCodeSource { Own, Common, Builtin };

// The card's output codes: the set that turns a multiple choice into one
// character, and the characters for a blank and a wrongly filled question.
struct GOutputCodes {
    int CodeSet = 1;
    char BlankChar = '.';
    char ErrorChar = '>';
    GCodeSource From = GCodeSource::Builtin;
};

// One row of the output code tables of sets 1 to 3: the character a fill
// pattern gives ("{A  D}": options named by position, blanks unfilled).
struct GCodeRow {
    char Out;
    const char* Pattern;
};
// The rows of code set 1, 2 or 3 in table order, their number and how many
// options the patterns cover; null for any other set.
const GCodeRow* OutputCodeRows(int set, int* count, int* width);

// The output codes the reader uses for `card`: its own + line, else the
// common format's, else "+ 1 . >".
GOutputCodes OutputCodesOf(const GForm& card);

// One option cell of a block.
struct GOptionRef {
    int Block = -1;    // index in GForm::Blocks
    int Question = 0;  // question of the block, from 0
    int Option = 0;    // option of the question, from 0 (gaps are not counted)
    char Char = 0;     // the option's dataset character

    bool operator==(const GOptionRef& o) const
    {
        return Block == o.Block && Question == o.Question && Option == o.Option
            && Char == o.Char;
    }
};

// The options whose cell is (column, row), in block list order; more than one
// where blocks overlap, none for a cell that is no option (gaps included).
std::vector<GOptionRef> OptionsAt(const GForm& card, int column, int row);

struct GQuestionReading {
    std::string Pattern;  // "{" + per option its character when filled, else a space + "}"
    char Output = 0;      // the character in the record (a byte; may lie above 7EH)
    std::string Note;     // UTF-8; empty when the type's own rule gave the character
};

struct GBlockReading {
    // The questions of the block. A joined question sits in the first block of
    // the run; the later blocks of the run have none and name that block here.
    std::vector<GQuestionReading> Questions;
    int JoinedTo = -1;
};

struct GCardReading {
    std::string Record;                // every question's character, in block list order
    std::vector<GBlockReading> Blocks; // one per GForm::Blocks entry, same order
};

// Reads one question of type `type` whose options are `options` (one
// character each, no gaps); `filled[i]` tells whether option i is filled.
GQuestionReading ReadQuestion(char type, const std::string& options,
    const std::vector<bool>& filled, const GOutputCodes& codes);

// Reads the whole card. A card without a size has no grid, so nothing on it
// is filled.
GCardReading ReadCard(const GForm& card, const GMarks& marks);
