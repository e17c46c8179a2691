// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What is wrong with an open format file: lines that opening it refused,
// objects that collide or leave the card, blocks without their dataset,
// format letters that clash or point nowhere, digit runs that never close,
// flag lines that cannot be read, blocks the reader can only read as errors
// (unknown question types, BCD datasets with other characters than 8, 4, 2
// and 1, multiple choices wider than any output code), formats with blocks
// but no card size, and (as notes) datasets that nothing uses and fields in
// an unusual order.
//
// The finder only returns data; the command-line check and the window's
// problem panel each word and show it their own way. Texts are UTF-8; the
// bytes of a file line are in the file's own code page and are kept apart.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Form.h"

class GFormFile;

enum class GSeverity {
    Problem, // the reader will not read the card as the file means it
    Note,    // harmless, but likely an oversight
};

enum class GProblemKind {
    RefusedLine,     // a line of the opened file that was not taken
    Overlap,         // two objects share cells (or one object shares its own)
    OffCard,         // an object reaches past the card's length or width
    MissingDataset,  // a block names a dataset the card cannot find
    DuplicateLetter, // two formats carry the same letter
    UnknownLetter,   // the default format or a conversion names a letter no format has
    OpenDigitRun,    // blocks of digit count 0 not closed by a block of count 1
    UnusedDataset,   // a dataset that no block uses (a note)
    ReversedFields,  // fields in an unusual order, e.g. a detection line from high Y to low (a note)
    UnreadFlag,      // a format-flag line the card cannot read, kept as it was
    NotBcdDataset,   // a BCD block's dataset holds characters other than 8, 4, 2, 1
    UnknownType,     // a block's question type is none the reader knows
    TooManyOptions,  // a multiple choice with more options than any output code covers
    NoCardSize,      // a lettered format with blocks, but no card size of its own or common
};

struct GProblem {
    GProblemKind Kind = GProblemKind::RefusedLine;
    GSeverity Severity = GSeverity::Problem;
    GForm* Card = nullptr;                        // null for file-level problems
    std::array<GCommand*, 2> Objects{{nullptr, nullptr}}; // the objects involved, first first
    int Line = 0;                                 // 1-based line (see FindProblems); 0 unknown
    std::string Text;                             // UTF-8, for people
    std::string Bytes;                            // a refused or unread line as read (file code page)
    GRefusal Reason = GRefusal::None;             // why a refused line was not taken
};

// How objects are numbered in the texts and in GProblem::Line: by default by
// their line in the file as opened, which is what a check of the file on disk
// means; an editor that has changed the file numbers them by where they are
// written now. A refused line always keeps its line in the file as opened.
using GLineOf = std::function<int(const GCommand&)>;

// Every problem of `file`, in line order; problems without a line come last,
// in card order.
std::vector<GProblem> FindProblems(const GFormFile& file, const GLineOf& lineOf = GLineOf());

// Why a line was refused, in words (UTF-8); empty for GRefusal::None.
std::string RefusalText(GRefusal reason);

// A problem as found, before it is worded. Its words name objects with the
// line they are on, and those lines move whenever lines are added or removed
// above them; so the finding keeps the objects and is worded when shown.
struct GFinding {
    // One piece of the words: `Before`, the object named with its line, `After`.
    struct Piece {
        std::string Before;
        const GCommand* Object = nullptr;
        std::string After;
    };
    GProblemKind Kind = GProblemKind::RefusedLine;
    GSeverity Severity = GSeverity::Problem;
    GForm* Card = nullptr;
    std::array<GCommand*, 2> Objects{{nullptr, nullptr}};
    std::vector<Piece> Words;
    // Named by this object's line when it has one, else by the first line
    // of the objects.
    const GCommand* LineObject = nullptr;
    // A line as read (a refused line, a flag line the card could not read);
    // 0 when the line comes from the objects.
    int FixedLine = 0;
    bool AtUnreadFlag = false; // the fixed line is the card's unread flag line
    std::string Bytes;
    GRefusal Reason = GRefusal::None;
};

// The line a finding points at, and its words (UTF-8).
int FindingLine(const GFinding& f, const GLineOf& lineOf);
std::string FindingText(const GFinding& f, const GLineOf& lineOf);
GProblem Worded(const GFinding& f, const GLineOf& lineOf);

// The problems of a file kept from one edit to the next: each card's findings
// are kept, and after a step only the cards it touched are searched again,
// with the checks that look across cards (format letters, the common
// datasets every card may use). What it holds is always what FindProblems
// gives for the file.
class GProblemCache {
public:
    GProblemCache();
    ~GProblemCache();
    GProblemCache(GProblemCache&&) noexcept;
    GProblemCache& operator=(GProblemCache&&) noexcept;

    // Searches the whole file.
    void Scan(const GFormFile& file);
    // Searches again `touched` (cards of `file`) and the checks across cards.
    // A card the cache has not seen, a card gone from the file, and a change
    // to the common format (which every card reads its datasets and size
    // from) search everything again. Returns the cards whose findings may
    // have changed, null standing for the file's own findings.
    std::vector<const GForm*> Rescan(const GFormFile& file, const std::vector<const GForm*>& touched);
    // The lines refused at opening are gone (the file was written without them).
    void ForgetRefused();
    void Clear();

    // Lines refused at opening, in line order.
    const std::vector<GFinding>& Refused() const;
    // The file's own findings (a default format or conversion naming no format).
    const std::vector<GFinding>& FileLevel() const;
    // The findings of one card, in the order FindProblems lists them before
    // sorting by line: a repeated letter, the card's own checks, a missing
    // card size, unused datasets.
    std::vector<const GFinding*> Of(const GForm* card) const;
    std::size_t CardCount() const;
    const GForm* CardAt(std::size_t i) const;

    // Everything, worded and ordered exactly as FindProblems does.
    std::vector<GProblem> Problems(const GLineOf& lineOf = GLineOf()) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};
