// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A card: one format of the format file (the common format or a lettered one),
// its card-level commands, and the cell map that the card view draws.
//
// Card coordinates: X runs along the sync edge (1..Length), Y across the card
// (1..Width). The grid shows the card turned a quarter turn:
//   grid row    = Length - X + 1   (row 0 is the header)
//   grid column = Width  - Y + 1   (column 0 is the header)
// Column Width+1 is the double-sheet column, Width+2 the sync column.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "Commandc.h"
#include "Commandd.h"
#include "Commandf.h"
#include "Commandg.h"
#include "Commandh.h"
#include "Commandl.h"
#include "Commandm.h"
#include "Commandplus.h"
#include "Commandt.h"

enum CellKind : std::int32_t {
    EmptyCell = 0,
    NumberCell = 1,
    LabelCell = 2,
    SyncCell = 3,
    DoubleSheetCell = 4,
    FlagCell = 5,
    LineCell = 6,
    BlockCell = 8,
    OverlapCell = 9,
};

struct CardCell {
    std::int32_t Glyph = 0;
    bool Marked = false;
    std::int32_t Kind = EmptyCell;
};

// Why a line of an opened file was not taken. The window words each reason;
// the model only names it.
enum class GRefusal {
    None = 0,
    NotCommand,       // column 1 holds no command letter, or the line is too short
    Malformed,        // the command's columns do not hold what its letter needs
    SixLines,         // the card already has six detection lines
    DuplicateDataset, // the card already has a dataset of that number
    NoDataset,        // the block's dataset is neither on the card nor in the common format
    Superseded,       // a later line of the same single command replaced it
    TooLong,          // a good command, but the reader stops reading it at its 254th byte
};

// One line of an opened file that will not be written back.
struct GRefusedLine {
    int LineNo = 0;      // 1-based
    std::string Bytes;   // the line as read, without its line end
    GRefusal Reason = GRefusal::None;
};

// A fresh command of the class that belongs to `letter`, or null.
std::unique_ptr<GCommand> MakeCommand(char letter);

class GForm {
public:
    static constexpr int MaxDetectLines = 6;

    std::unique_ptr<GCommandT> FlagCommand;
    std::unique_ptr<GCommandH> BlankCommand;
    std::unique_ptr<GCommandC> FoldCommand;
    std::unique_ptr<GCommandG> GreyCommand;
    std::unique_ptr<GCommandPlus> CodeCommand;
    std::unique_ptr<GCommandL> SizeCommand;
    std::vector<std::unique_ptr<GCommandM>> DetectLines;
    std::vector<std::unique_ptr<GCommandD>> Datasets;
    std::vector<std::unique_ptr<GCommandF>> Blocks;
    GForm* CommonForm = nullptr;   // the common format whose datasets this card may use
    std::unique_ptr<GCommand> CopyBuffer; // a GCommandM or GCommandF, or none

    // The size of the grid that shows the card.
    int RowCount = 0;
    int ColCount = 0;

    GForm();
    virtual ~GForm();
    GForm(const GForm&) = delete;
    GForm& operator=(const GForm&) = delete;

    // --- The card's commands and datasets (Form.cpp) ---

    static bool IsCardLetter(const std::string& line);
    // Takes a line made by the editor (dialogs, drawing, paste). Lines longer
    // than the reader reads, or holding a NUL, are refused.
    bool AddLine(const std::string& line);
    // Takes a dialog's line for the card's flag, grey levels or output codes.
    // When the card's command already holds these values nothing changes and
    // its line stays as it was (a short "+" form too); otherwise the new line
    // keeps the bytes the old one had after its closing quote (a remark, or
    // a NUL and what follows it). `changed` tells whether the card's line changed.
    bool SetSingle(const std::string& line, bool* changed = nullptr);
    // Takes a line read from a file or put back by undo: parsed from what the
    // reader sees of it, kept whole. A refused line, and a single command that
    // a later good line replaces, go to `report` (when given) with `lineNo`.
    GRefusal Accept(const std::string& line, int lineNo = 0,
        std::vector<GRefusedLine>* report = nullptr);

    // A flag line this card could not read: the format still starts here, and
    // the line is written back as it was read. Empty when the flag was read.
    std::string RawFlag;
    int RawFlagLine = 0; // its line in the opened file while RawFlag holds it; 0 unknown
    // Set by the file while it holds more than one card: the flag then marks
    // where this format starts, so it cannot be deleted (lettered cards), and
    // the common format cannot take one (it would swallow the others on reopening).
    bool FlagLocked = false;
    bool FlagForbidden = false;
    // The format letter, from the flag or the unread flag line; 0 for none.
    char Letter() const;
    // True when the card writes no line at all.
    bool IsEmpty() const;

    int CountOf(char letter) const;
    GCommandD* FindOwnDataset(int number) const;
    GCommandD* FindDataset(int number) const;
    int ListDatasets(std::vector<std::string>* list) const;
    // The datasets this card's blocks are offered: its own, or the common
    // format's while it has none.
    const std::vector<std::unique_ptr<GCommandD>>& EffectiveDatasets() const;
    void WriteLines(std::ostream& out) const;

    // Replaces every command of the card by `lines` (as WriteLines writes
    // them) and rebuilds. The copy buffer stays; selected objects stay selected
    // where they still exist: by position when a list keeps its length, else by text.
    void Restore(const std::string& lines);

    // For undo and redo, which change a few objects' lines in place: puts an
    // object of this card where its line now says, and lays the cell map out
    // again only in `areas` (grid rectangles, inclusive) where the changed
    // objects were and are. A map not laid out yet waits for its first use;
    // very many areas lay it out whole then.
    void PlaceObject(GCommand& object) { PlaceRect(object); }
    void LayOutAgain(const std::vector<GRect>& areas);

    // --- The cell map and its layout (FormLayout.cpp) ---

    bool Rebuild();
    CardCell CellAt(int column, int row) const;
    GCommandF* BlockAt(int column, int row) const;

    // Coordinates (0 without a card size).
    int Length() const { return SizeCommand ? SizeCommand->Length : 0; }
    int Width() const { return SizeCommand ? SizeCommand->Width : 0; }
    int CardX(int row) const { return SizeCommand ? Length() - row + 1 : 0; }
    int CardY(int column) const { return SizeCommand ? Width() - column + 1 : 0; }
    int ColumnOf(int y) const { return SizeCommand ? Width() - y + 1 : 0; }
    int RowOf(int x) const { return SizeCommand ? Length() - x + 1 : 0; }

    // --- Selection, moves, copy, paste and re-ordering (FormEdit.cpp) ---

    bool HasSelection(const std::string& letters) const;
    // Selects one of this card's flag, detection lines or blocks (others are ignored).
    void SelectObject(GCommand* object);
    void SelectAt(int column, int row);
    void ToggleAt(int column, int row);
    void UnselectAll();
    bool DeleteSelected();
    bool MoveSelected(int dX, int dY);

    char CopySelected();
    // Pastes the copy with its far corner at a grid cell (the grid's current cell),
    // moved as far as needed for the whole copy to lie on the card.
    char PasteAtCurrent(int column, int row);
    void SelectAllBlocks();
    void UnselectAllBlocks();
    void NumberBlocks();
    void SortBlocks();

private:
    // The card's commands and datasets.
    GRefusal Take(const std::string& line, int lineNo, std::vector<GRefusedLine>* report, bool kept);

    // The cell map and its layout.
    // The cell map is laid out on first use after a Rebuild, so that loading a
    // file with many large cards does not pay for maps nobody looks at.
    void EnsureCells() const;
    void LayOutCells() const;
    template <class Reaches>
    void ClaimObjects(Reaches reaches) const;
    CardCell BaseCell(int column, int row) const;
    bool Claim(int column, int row, std::int32_t kind, bool marked, std::int32_t glyph,
        bool setGlyph) const;
    void PlaceRects();
    void PlaceRect(GCommand& object);
    // Lays out again only the grid cells inside `areas` (grid rectangles,
    // inclusive): they go back to their bare state and every object reaching
    // into them claims them again, in layout order. The cells come out as a
    // full layout would make them.
    void LayOutAreas(const std::vector<GRect>& areas) const;
    // More changed areas than this are laid out again whole, on the next look.
    static constexpr std::size_t MaxAreas = 64;

    // Selection and moves.
    // The object under a grid cell: the flag, then lines, then blocks.
    GCommand* ObjectAt(int column, int row) const;
    void SetSelected(GCommand* obj, bool selected, int column, int row);
    template <class Fn>
    void ForEachSelected(Fn fn) const;
    void MarkRect(const GRect& r, bool marked);
    void MarkCell(int column, int row, bool marked);

    bool restoring_ = false; // Restore keeps blocks whose dataset is gone for now
    mutable std::vector<CardCell> Cells;
    mutable std::vector<int> ClaimedCells; // indices written by the last layout
    // Per cell: Listed when in ClaimedCells, InArea while LayOutAreas works on it.
    enum : unsigned char { Listed = 1, InArea = 2 };
    mutable std::vector<unsigned char> CellFlags;
    mutable bool partial_ = false; // claims reach only cells InArea
    mutable bool CellsValid = false;
    mutable int CellsLength = -1;
    mutable int CellsWidth = -1;
};

// Calls visit(question, option, column, row) for every cell of `block` on the
// card's cell map, in the order the card lays them out: question by question,
// each question's cells in dataset order. `option` counts every dataset
// character, blanks included. Cells off the map are not visited, and the walk
// costs no more than the map's cells however many questions the block names.
// A block whose dataset the card cannot find, and a card without a size, have
// no cells.
void WalkBlockCells(const GForm& card, const GCommandF& block,
    const std::function<void(int question, int option, int column, int row)>& visit);
