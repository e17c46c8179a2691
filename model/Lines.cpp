// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lines.h"

#include "Formfile.h"

#include <algorithm>

namespace {
// Maps each card's lines to row numbers, and keeps an index of rows across the whole file. A
// card's rows follow one fixed order: the flag (a parsed command, or raw text with no object),
// then the code, blank, fold, grey and size commands where present, then the detect lines, the
// datasets and the blocks. Build makes a first run from the file's B, E and X commands, then one
// run per card, each with the file row it starts at (First). placeOf_ maps each object to its run
// and row, and runOf_ maps each card to its run. After a card is edited, Update or UpdateRows must
// be called: they re-read the changed rows, re-index them and move the start of every later run.
GLine Row(GForm* card, GCommand* object)
{
    return GLine{card, object, object->Text};
}

// A card has a flag row when it has either a parsed flag command or raw flag text, so a flag line
// that was not read still takes row 0.
bool HasFlagRow(const GForm& card)
{
    return card.FlagCommand || !card.RawFlag.empty();
}

// The single commands after the flag, in written order.
GCommand* Single(const GForm& card, int i)
{
    // Indices 0 to 3 give the code, blank, fold and grey commands, and any higher index gives the
    // size command; a missing command yields null and takes no row.
    switch (i) {
    case 0: return card.CodeCommand.get();
    case 1: return card.BlankCommand.get();
    case 2: return card.FoldCommand.get();
    case 3: return card.GreyCommand.get();
    default: return card.SizeCommand.get();
    }
}
} // namespace

int CardRowCount(const GForm& card)
{
    int n = HasFlagRow(card) ? 1 : 0;
    for (int i = 0; i < 5; ++i)
        n += Single(card, i) ? 1 : 0;
    // Gives the same count CardRowAt can reach; for example a flag, a code command, two detect
    // lines and one dataset make 5 rows.
    return n + static_cast<int>(card.DetectLines.size() + card.Datasets.size() + card.Blocks.size());
}

GCardRow CardRowAt(const GForm& card, int row)
{
    if (HasFlagRow(card)) {
        // Each part the card has uses up one row before the next part is tried; with a flag and
        // only a blank command, row 1 becomes 0 after the flag, skips the missing code command and
        // returns the blank command.
        if (row == 0)
            return card.FlagCommand ? GCardRow{card.FlagCommand.get(), &card.FlagCommand->Text}
                                    : GCardRow{nullptr, &card.RawFlag};
        --row;
    }
    for (int i = 0; i < 5; ++i)
        if (GCommand* c = Single(card, i)) {
            if (row == 0)
                return GCardRow{c, &c->Text};
            --row;
        }
    // A row inside this list is returned; otherwise the list's length is taken off so the next
    // list counts from its own start.
    auto in = [&row](const auto& list, GCardRow& out) {
        const int n = static_cast<int>(list.size());
        if (row < n) {
            GCommand* c = list[static_cast<std::size_t>(row)].get();
            out = GCardRow{c, &c->Text};
            return true;
        }
        row -= n;
        return false;
    };
    GCardRow out;
    // A negative row, or one past the last list, falls through to a default GCardRow.
    if (row >= 0 && (in(card.DetectLines, out) || in(card.Datasets, out) || in(card.Blocks, out)))
        return out;
    return GCardRow{};
}

void GLineIndex::CardLines(GForm& card, std::vector<GLine>& out)
{
    // The order of GForm::WriteLines: flag, +, H, C, G, L, then the lists.
    if (card.FlagCommand)
        out.push_back(Row(&card, card.FlagCommand.get()));
    else if (!card.RawFlag.empty())
        out.push_back(GLine{&card, nullptr, card.RawFlag});
    if (card.CodeCommand) out.push_back(Row(&card, card.CodeCommand.get()));
    if (card.BlankCommand) out.push_back(Row(&card, card.BlankCommand.get()));
    if (card.FoldCommand) out.push_back(Row(&card, card.FoldCommand.get()));
    if (card.GreyCommand) out.push_back(Row(&card, card.GreyCommand.get()));
    if (card.SizeCommand) out.push_back(Row(&card, card.SizeCommand.get()));
    for (auto& m : card.DetectLines) out.push_back(Row(&card, m.get()));
    for (auto& d : card.Datasets) out.push_back(Row(&card, d.get()));
    // This order has to match CardRowAt, because UpdateRows rebuilds rows through CardRowAt into
    // runs that Build filled from this method.
    for (auto& f : card.Blocks) out.push_back(Row(&card, f.get()));
}

void GLineIndex::Build(const GFormFile& file)
{
    runs_.clear();
    placeOf_.clear();
    runOf_.clear();
    Run top;
    if (file.BCommand) top.Lines.push_back(Row(nullptr, file.BCommand.get()));
    if (file.ECommand) top.Lines.push_back(Row(nullptr, file.ECommand.get()));
    if (file.XCommand) top.Lines.push_back(Row(nullptr, file.XCommand.get()));
    // The top run keeps First at 0, so the first card starts just after the B, E and X lines.
    count_ = static_cast<int>(top.Lines.size());
    runs_.push_back(std::move(top));
    for (GForm* card : file.Cards()) {
        Run run;
        run.Card = card;
        run.First = count_;
        CardLines(*card, run.Lines);
        count_ += static_cast<int>(run.Lines.size());
        runOf_[card] = runs_.size();
        runs_.push_back(std::move(run));
    }
    // Only rows that have an object go into placeOf_, so a raw flag row can never be found through
    // RowOf.
    for (std::size_t k = 0; k < runs_.size(); ++k)
        IndexRows(k, 0);
}

void GLineIndex::IndexRows(std::size_t run, std::size_t from)
{
    const auto& lines = runs_[run].Lines;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].Object)
            placeOf_[lines[i].Object] = Place{run, static_cast<int>(i)};
}

void GLineIndex::Shift(std::size_t fromRun, int by)
{
    if (by == 0)
        return;
    count_ += by;
    for (std::size_t k = fromRun; k < runs_.size(); ++k)
        runs_[k].First += by;
}

int GLineIndex::Update(const GFormFile& file, const GForm* card, int* before, int* after)
{
    auto found = runOf_.find(card);
    if (found == runOf_.end()) {
        // A card the index has not seen: the file's cards changed; start over.
        const int old = Count();
        // After a rebuild, 0 is returned, and before and after hold the line counts of the whole
        // file rather than of one card.
        Build(file);
        if (before) *before = old;
        if (after) *after = Count();
        return 0;
    }
    const int old = static_cast<int>(runs_[found->second].Lines.size());
    // Replaces the card's whole run, sized old, with as many rows as the card has now, and returns
    // the file row of the card's first line.
    const int first = UpdateRows(file, card, 0, old, CardRowCount(*card));
    if (before) *before = old;
    if (after) *after = RowCount(card);
    return first;
}

int GLineIndex::UpdateRows(const GFormFile& file, const GForm* card, int first, int before, int after)
{
    auto found = runOf_.find(card);
    if (found == runOf_.end()) {
        Build(file);
        return -1;
    }
    const std::size_t k = found->second;
    Run& run = runs_[k];
    auto& lines = run.Lines;
    first = std::clamp(first, 0, static_cast<int>(lines.size()));
    // first and before are kept inside the run; after is not, since it counts the card's new rows.
    before = std::clamp(before, 0, static_cast<int>(lines.size()) - first);
    const auto at = lines.begin() + first;
    for (auto it = at; it != at + before; ++it)
        if (it->Object) {
            // A row further on may already hold the same object (a re-ordering).
            auto p = placeOf_.find(it->Object);
            // The entry is removed only while it still points at this very row, so an object that
            // already moved further on keeps its index.
            if (p != placeOf_.end() && p->second.Run == k && p->second.Row == static_cast<int>(it - lines.begin()))
                placeOf_.erase(p);
        }
    std::vector<GLine> fresh;
    fresh.reserve(static_cast<std::size_t>(std::max(after, 0)));
    GForm* c = const_cast<GForm*>(card);
    for (int i = 0; i < after; ++i) {
        const GCardRow r = CardRowAt(*c, first + i);
        fresh.push_back(GLine{c, r.Object, r.Text ? *r.Text : std::string()});
    }
    // With the same length, rows are overwritten in place and no later run moves.
    if (before == after) {
        std::move(fresh.begin(), fresh.end(), at);
        for (int i = first; i < first + after; ++i)
            if (const GCommand* o = lines[static_cast<std::size_t>(i)].Object)
                placeOf_[o] = Place{k, i};
    } else {
        lines.erase(at, at + before);
        lines.insert(lines.begin() + first, std::make_move_iterator(fresh.begin()),
            std::make_move_iterator(fresh.end()));
        // Every row from first on has moved, so all of them are indexed again; later runs move by
        // after minus before, so 3 rows replaced by 5 push each later First up by 2.
        IndexRows(k, static_cast<std::size_t>(first));
        Shift(k + 1, after - before);
    }
    return run.First + first;
}

std::size_t GLineIndex::RunOfRow(int row) const
{
    // Runs follow each other in row order: the last non-empty one starting at or before `row`.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), row,
        [](int r, const Run& run) { return r < run.First; });
    // Empty runs share First with the run after them, so the search steps back past them; a row
    // beyond the end of the last non-empty run gives runs_.size().
    while (it != runs_.begin()) {
        --it;
        if (row < it->First + static_cast<int>(it->Lines.size()))
            return static_cast<std::size_t>(it - runs_.begin());
        if (!it->Lines.empty())
            break;
    }
    return runs_.size();
}

const GLine& GLineIndex::At(int row) const
{
    // There is no check here, so row must be inside the file's rows.
    const Run& run = runs_[RunOfRow(row)];
    return run.Lines[static_cast<std::size_t>(row - run.First)];
}

int GLineIndex::RowOf(const GCommand* object) const
{
    auto it = placeOf_.find(object);
    // An object that was never indexed gives -1.
    return it == placeOf_.end() ? -1 : runs_[it->second.Run].First + it->second.Row;
}

int GLineIndex::FirstRow(const GForm* card) const
{
    auto it = runOf_.find(card);
    // A card that is not known gives 0, the same value as the first run.
    return it == runOf_.end() ? 0 : runs_[it->second].First;
}

int GLineIndex::RowCount(const GForm* card) const
{
    auto it = runOf_.find(card);
    return it == runOf_.end() ? 0 : static_cast<int>(runs_[it->second].Lines.size());
}

GForm* GLineIndex::CardAt(int row) const
{
    const std::size_t k = RunOfRow(row);
    return k < runs_.size() ? const_cast<GForm*>(runs_[k].Card) : nullptr;
}

std::vector<int> GLineIndex::SelectedRows() const
{
    std::vector<int> rows;
    // The rows come out in ascending file order, because runs and their lines are visited in
    // order.
    for (const Run& run : runs_)
        for (std::size_t i = 0; i < run.Lines.size(); ++i)
            if (run.Lines[i].Object && run.Lines[i].Object->IsSelected())
                rows.push_back(run.First + static_cast<int>(i));
    return rows;
}

std::vector<int> GLineIndex::SelectedRows(const GForm* card) const
{
    std::vector<int> rows;
    auto it = runOf_.find(card);
    if (it == runOf_.end())
        return rows;
    const Run& run = runs_[it->second];
    for (std::size_t i = 0; i < run.Lines.size(); ++i)
        if (const GCommand* o = run.Lines[i].Object; o && o->IsSelected())
            rows.push_back(run.First + static_cast<int>(i));
    return rows;
}
