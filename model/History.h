// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo for a format file. The history remembers each card's lines
// as they were at the last commit; a step keeps, for every card it changed,
// only the runs of lines it replaced (a moved block: its one line before and
// after). Undo and redo put those runs back in place: every other object of
// the card stays as it is (the same object, its selection too), a line
// changed in place is read again into its own object, and the cell map is
// laid out again only where the changed objects were and are. A change of a
// card's size or datasets lays that card out again; a change of the common
// format's datasets relinks the file, as its blocks reach every card.
//
// A step of the maximal card is a few hundred bytes, so a long session stays
// small; a generated file could still make steps of hundreds of megabytes, so
// the steps share a byte budget and the oldest go first when it is spent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Command.h"

class GForm;
class GFormFile;

class GHistory {
public:
    // What the steps may hold together before the oldest are dropped.
    static constexpr std::size_t DefaultBudget = std::size_t(256) << 20;
    // A run of a card's lines that a step replaced: `Before` stood from the
    // card's row `OldRow`, `After` stands from its row `NewRow` (rows counted
    // within the card, in written order).
    struct Hunk {
        int OldRow = 0;
        int NewRow = 0;
        std::vector<std::string> Before;
        std::vector<std::string> After;
    };
    struct Part {
        int Card;                // 0: the common format, i + 1: lettered format i
        std::vector<Hunk> Hunks; // in row order, apart from each other
    };
    struct Step {
        std::vector<Part> Parts;
        int Tab = -1;      // the page the change was made on
        long Group = 0;    // steps of one group (a drag, a run of arrow keys) merge
    };
    // What a commit, an undo or a redo did to one card.
    struct Change {
        int Card = 0;
        // The card's rows from FirstRow (counted within the card) were
        // RowsBefore and are RowsAfter.
        int FirstRow = 0;
        int RowsBefore = 0;
        int RowsAfter = 0;
        bool Flag = false; // the flag line changed
        // Undo and redo: the grid cells laid out again; or the whole card (its
        // size or its datasets changed); or every card (the common format's
        // datasets changed and the file was relinked).
        std::vector<GRect> Cells;
        bool WholeCard = false;
        bool Relinked = false;
    };

    // Forgets every step and remembers the file as it is now (opened or new).
    void Reset(const GFormFile& file);
    // Records what changed since the last commit, in `cards` (all when empty).
    // Returns true when something changed. A step with the same non-zero group
    // as the last one, on the same card, is merged into it. `changes` gets
    // the rows this commit found changed, card by card.
    bool Commit(const GFormFile& file, const std::vector<const GForm*>& cards, int tab, long group,
        std::vector<Change>* changes = nullptr);
    bool CanUndo() const { return pos_ > 0; }
    bool CanRedo() const { return pos_ < steps_.size(); }
    // Put the cards back as they were before the last step (or after the next one).
    const Step* Undo(GFormFile& file, std::vector<Change>* changes = nullptr);
    const Step* Redo(GFormFile& file, std::vector<Change>* changes = nullptr);
    void MarkSaved() { saved_ = static_cast<long>(pos_); }
    // A new file has never been saved: no state of its history is.
    void MarkUnsaved() { saved_ = -1; }
    void Clear()
    {
        steps_.clear();
        rows_.clear();
        pos_ = 0;
        saved_ = 0;
        stepBytes_ = 0;
    }
    // The newest step is always kept, however large: one undo stays possible.
    void SetBudget(std::size_t bytes);
    std::size_t Budget() const { return budget_; }
    // Bytes held by the steps (not by the copy of the current file).
    std::size_t StepBytes() const { return stepBytes_; }
    bool AtSaved() const { return saved_ == static_cast<long>(pos_); }
    std::size_t Bytes() const;
    std::size_t Size() const { return steps_.size(); }
    std::size_t Position() const { return pos_; }

    static GForm* CardAt(GFormFile& file, int index);
    static const GForm* CardAt(const GFormFile& file, int index);
    static int IndexOf(const GFormFile& file, const GForm* card);

    // One line of a card as the history last saw it.
    struct Row {
        const GCommand* Object = nullptr; // compared only, never followed
        std::string Text;
    };

private:
    void Apply(GFormFile& file, const Step& step, bool forward, std::vector<Change>* changes);
    static std::size_t SizeOf(const Step& step);
    void DropOldest();

    std::vector<std::vector<Row>> rows_; // every card's lines after the last commit
    std::vector<Step> steps_;
    std::size_t pos_ = 0;
    long saved_ = 0;
    std::size_t budget_ = DefaultBudget;
    std::size_t stepBytes_ = 0; // SizeOf summed over steps_
};
