// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The written lines of a format file, row by row, each with the card and the
// object it stands for: what the object list shows, and how its rows map to
// the document and back. The rows are kept card by card, so a change on one
// card costs the rows it changed, however many cards the file holds.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class GCommand;
class GForm;
class GFormFile;

struct GLine {
    GForm* Card = nullptr;       // null for the file-level lines (B, E, X)
    GCommand* Object = nullptr;  // null for a flag line the card could not read
    std::string Text;            // the bytes a save writes, without the line end
};

// One written line of a card, looked at in place.
struct GCardRow {
    GCommand* Object = nullptr;        // null for a flag line the card could not read
    const std::string* Text = nullptr; // the object's text, or the unread flag line
};

// How many lines a card writes, and its line `row` (0-based, in written order:
// flag, +, H, C, G, L, the detection lines, the datasets, the blocks).
int CardRowCount(const GForm& card);
GCardRow CardRowAt(const GForm& card, int row);

class GLineIndex {
public:
    // Every line of `file`, in written order.
    void Build(const GFormFile& file);
    // Replaces the rows of `card` by its lines now. Returns the first row of
    // the card and sets how many rows it had before and has now.
    int Update(const GFormFile& file, const GForm* card, int* before, int* after);
    // Replaces `before` rows of `card`, from its row `first` (counted within
    // the card), by its `after` lines from there now. Returns the file row of
    // `first`, or -1 when the index did not know the card and was built anew.
    int UpdateRows(const GFormFile& file, const GForm* card, int first, int before, int after);

    int Count() const { return count_; }
    const GLine& At(int row) const;
    // The row of an object, or -1.
    int RowOf(const GCommand* object) const;
    // First row and number of rows of a card (0, 0 when it writes nothing).
    int FirstRow(const GForm* card) const;
    int RowCount(const GForm* card) const;
    // The card a row belongs to by its card's range of rows; null for file-level rows.
    GForm* CardAt(int row) const;
    // Rows whose objects are selected, in order.
    std::vector<int> SelectedRows() const;
    std::vector<int> SelectedRows(const GForm* card) const;

    // Appends the lines of one card, in the order the card writes them.
    static void CardLines(GForm& card, std::vector<GLine>& out);

private:
    // The file-level rows, then one run of rows per card, in written order.
    struct Run {
        const GForm* Card = nullptr;
        int First = 0;
        std::vector<GLine> Lines;
    };
    std::size_t RunOfRow(int row) const;
    void IndexRows(std::size_t run, std::size_t from);
    void Shift(std::size_t fromRun, int by);

    std::vector<Run> runs_;
    int count_ = 0;
    struct Place {
        std::size_t Run;
        int Row; // within the run
    };
    std::unordered_map<const GCommand*, Place> placeOf_;
    std::unordered_map<const GForm*, std::size_t> runOf_;
};
