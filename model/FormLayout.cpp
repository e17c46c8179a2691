// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card's cell map: the rectangles each object covers on the grid, the
// cells the flag, the detection lines and the blocks claim (overlaps
// included), laid out whole on first look or again only where objects moved.
#include "Form.h"

#include <algorithm>

#include "FormInternal.h"

namespace {

// The card coordinates the cell map covers: rows 0..Length hold X Length+1
// down to 1, columns 0..Width+2 hold Y Width+1 down to -1 (header, cells,
// double-sheet and sync columns). Empty without a card size.
GRect MapArea(const GForm& card)
{
    if (!card.SizeCommand)
        return GRect{1, 1, 0, 0};
    return GRect{1, -1, card.Length() + 1, card.Width() + 1};
}

// Walks the option cells of a block that lie on the cell map, in layout
// order, and calls claim(column, row, glyph) for each. Whatever counts and
// spacing the line names, the walk stays within the map's cells.
template <class Claim>
void WalkBlock(const GForm& card, const GCommandF& block, const GCommandD& dataset, Claim claim)
{
    const int k = static_cast<int>(dataset.Chars.size());
    block.ForEachCellIn(k, MapArea(card), [&](int, int j, int x, int y) {
        claim(card.ColumnOf(y), card.RowOf(x),
            static_cast<unsigned char>(dataset.Chars[static_cast<std::size_t>(j)]));
    });
}

GRect FlagGridRect(const GForm& card, const GCommandT& flag)
{
    const int c = card.ColumnOf(flag.Y), r = card.RowOf(flag.X);
    return GRect{c, r, c, r};
}

GRect LineGridRect(const GForm& card, const GCommandM& line)
{
    const int r = card.RowOf(line.X);
    return GRect{card.ColumnOf(line.HighY()), r, card.ColumnOf(line.LowY()), r};
}

} // namespace

namespace gform {

// The rectangles of a block with `k` options without visiting its cells: a
// cell's place is the first cell plus j option steps and i question steps
// (as GCommandF::ForEachCell lays them out), so the corners bound them all.
void BlockRects(const GForm& card, const GCommandF& block, int k, GRect& cardRect, GRect& gridRect)
{
    cardRect = GRect{block.X, block.Y, block.X, block.Y};
    if (k > 0 && block.DigitCount >= 0) {
        const char d = block.DatumDir;
        const int dx = d == 'R' ? 1 : d == 'L' ? -1 : 0;
        const int dy = d == 'U' ? 1 : d == 'D' ? -1 : 0;
        const bool alongY = d == 'D' || d == 'U', alongX = d == 'L' || d == 'R';
        int gx = 0, gy = 0;
        if (alongY || alongX) {
            const int across = 1 + block.Spacing, along = k + block.Spacing;
            switch (block.GroupDir) {
            case 'D': gy = -(alongY ? along : across); break;
            case 'U': gy = alongY ? along : across; break;
            case 'L': gx = -(alongX ? along : across); break;
            case 'R': gx = alongX ? along : across; break;
            default: break;
            }
        }
        const long n = block.DigitCount == 0 ? 1 : block.DigitCount;
        for (long i : {0L, n - 1})
            for (long j : {0L, static_cast<long>(k) - 1}) {
                const int x = static_cast<int>(block.X + j * dx + i * gx);
                const int y = static_cast<int>(block.Y + j * dy + i * gy);
                cardRect.Left = std::min(cardRect.Left, x);
                cardRect.Right = std::max(cardRect.Right, x);
                cardRect.Top = std::min(cardRect.Top, y);
                cardRect.Bottom = std::max(cardRect.Bottom, y);
            }
    }
    // Y grows as columns shrink, X as rows shrink.
    gridRect = GRect{card.ColumnOf(cardRect.Bottom), card.RowOf(cardRect.Right),
        card.ColumnOf(cardRect.Top), card.RowOf(cardRect.Left)};
}

} // namespace gform

void WalkBlockCells(const GForm& card, const GCommandF& block,
    const std::function<void(int, int, int, int)>& visit)
{
    const GCommandD* ds = card.FindDataset(block.DatasetNo);
    if (!ds || ds->Chars.empty())
        return;
    block.ForEachCellIn(static_cast<int>(ds->Chars.size()), MapArea(card),
        [&](int q, int j, int x, int y) { visit(q, j, card.ColumnOf(y), card.RowOf(x)); });
}

void GForm::PlaceRect(GCommand& object)
{
    switch (object.GetLetter()) {
    case 'T': {
        auto& t = static_cast<GCommandT&>(object);
        t.SetCardRect(t.X, t.Y, t.X, t.Y);
        t.SetGridRect(FlagGridRect(*this, t));
        break;
    }
    case 'M': {
        auto& m = static_cast<GCommandM&>(object);
        m.SetCardRect(m.X, m.LowY(), m.X, m.HighY());
        m.SetGridRect(LineGridRect(*this, m));
        break;
    }
    case 'F': {
        auto& f = static_cast<GCommandF&>(object);
        const GCommandD* ds = FindDataset(f.DatasetNo);
        // A block whose dataset is gone has no cells; its first cell stands
        // for it, so that moves keep that cell on the card.
        GRect cr{f.X, f.Y, f.X, f.Y}, gr;
        if (ds)
            gform::BlockRects(*this, f, static_cast<int>(ds->Chars.size()), cr, gr);
        f.SetCardRect(cr);
        f.SetGridRect(gr);
        break;
    }
    default:
        break;
    }
}

void GForm::PlaceRects()
{
    if (FlagCommand)
        PlaceRect(*FlagCommand);
    for (auto& m : DetectLines)
        PlaceRect(*m);
    for (auto& f : Blocks)
        PlaceRect(*f);
}

bool GForm::Rebuild()
{
    CellsValid = false;
    if (!SizeCommand) {
        RowCount = 0;
        ColCount = 0;
        Cells.clear();
        ClaimedCells.clear();
        CellFlags.clear();
        CellsLength = CellsWidth = -1;
        return false;
    }
    RowCount = std::max(0, Length() + 1);
    ColCount = std::max(0, Width() + 3);
    PlaceRects();
    return true;
}

CardCell GForm::BaseCell(int c, int r) const
{
    const int L = CellsLength, W = CellsWidth;
    CardCell cell{32, false, EmptyCell};
    if (r == 0) {
        if (c == 0) {
            cell.Kind = LabelCell;
        } else if (c <= W) {
            cell.Kind = NumberCell;
            cell.Glyph = W - c + 1;
        } else if (c == W + 1) {
            cell.Kind = LabelCell;
            cell.Glyph = 'D';
        } else {
            cell.Kind = LabelCell;
            cell.Glyph = 'S';
        }
    } else if (c == 0) {
        cell.Kind = NumberCell;
        cell.Glyph = L - r + 1;
    } else if (c == W + 2) {
        cell.Kind = SyncCell;
    } else if (c == W + 1) {
        cell.Kind = DoubleSheetCell;
    }
    return cell;
}

bool GForm::Claim(int c, int r, std::int32_t kind, bool marked, std::int32_t glyph,
    bool setGlyph) const
{
    if (c < 0 || r < 0 || c >= ColCount || r >= RowCount)
        return true; // off the map: the object keeps its rectangles, no cell is written
    const int index = c * RowCount + r;
    unsigned char& flags = CellFlags[static_cast<std::size_t>(index)];
    if (partial_ && !(flags & InArea))
        return true; // outside the cells being laid out again
    if (!(flags & Listed)) {
        flags |= Listed;
        ClaimedCells.push_back(index);
    }
    CardCell& cell = Cells[static_cast<std::size_t>(index)];
    cell.Marked = marked;
    bool free = cell.Kind == EmptyCell;
    cell.Kind = free ? kind : OverlapCell;
    if (setGlyph)
        cell.Glyph = glyph;
    return free;
}

void GForm::LayOutCells() const
{
    const int L = Length(), W = Width();
    if (L != CellsLength || W != CellsWidth
        || Cells.size() != static_cast<std::size_t>(RowCount) * static_cast<std::size_t>(ColCount)) {
        CellsLength = L;
        CellsWidth = W;
        Cells.assign(static_cast<std::size_t>(RowCount) * static_cast<std::size_t>(ColCount),
            CardCell{});
        CellFlags.assign(Cells.size(), 0);
        for (int c = 0; c < ColCount; ++c)
            for (int r = 0; r < RowCount; ++r)
                Cells[static_cast<std::size_t>(c * RowCount + r)] = BaseCell(c, r);
    } else {
        // Same size as last time: only the cells objects took need resetting.
        for (int index : ClaimedCells) {
            Cells[static_cast<std::size_t>(index)] = BaseCell(index / RowCount, index % RowCount);
            CellFlags[static_cast<std::size_t>(index)] = 0;
        }
    }
    ClaimedCells.clear();

    ClaimObjects([](const GRect&) { return true; });
    CellsValid = true;
}

// Every object that `reaches` lets in claims its cells, in the order of a
// full layout: the flag, the detection lines, then the blocks.
template <class Reaches>
void GForm::ClaimObjects(Reaches reaches) const
{
    if (FlagCommand && reaches(FlagCommand->GridRect)) {
        const GCommandT& t = *FlagCommand;
        Claim(ColumnOf(t.Y), RowOf(t.X), FlagCell, t.IsSelected(),
            static_cast<unsigned char>(t.FormatLetter), true);
    }
    for (const auto& m : DetectLines) {
        if (!reaches(m->GridRect))
            continue;
        const int r = RowOf(m->X);
        const bool sel = m->IsSelected();
        const GRect map = MapArea(*this);
        for (int y = std::max(m->LowY(), map.Top); y <= std::min(m->HighY(), map.Bottom); ++y)
            Claim(ColumnOf(y), r, LineCell, sel, 0, false);
    }
    for (const auto& f : Blocks) {
        if (!reaches(f->GridRect))
            continue;
        const GCommandD* ds = FindDataset(f->DatasetNo);
        if (!ds)
            continue;
        const bool sel = f->IsSelected();
        WalkBlock(*this, *f, *ds,
            [&](int c, int r, int glyph) { Claim(c, r, BlockCell, sel, glyph, true); });
    }
}

void GForm::LayOutAreas(const std::vector<GRect>& areas) const
{
    // A cell's state depends only on the objects that claim it and their
    // order: reset the areas, then let every object that reaches into them
    // claim again, in the order of a full layout, with claims elsewhere ignored.
    std::vector<int> reset;
    for (const GRect& a : areas) {
        const int c0 = std::max(0, a.Left), c1 = std::min(ColCount - 1, a.Right);
        const int r0 = std::max(0, a.Top), r1 = std::min(RowCount - 1, a.Bottom);
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r) {
                const int index = c * RowCount + r;
                unsigned char& flags = CellFlags[static_cast<std::size_t>(index)];
                if (flags & InArea)
                    continue;
                flags |= InArea;
                reset.push_back(index);
                Cells[static_cast<std::size_t>(index)] = BaseCell(c, r);
            }
    }
    if (reset.empty())
        return;
    auto reaches = [&](const GRect& g) {
        for (const GRect& a : areas)
            if (g.Left <= a.Right && a.Left <= g.Right && g.Top <= a.Bottom && a.Top <= g.Bottom)
                return true;
        return false;
    };
    partial_ = true;
    ClaimObjects(reaches);
    partial_ = false;
    for (int index : reset)
        CellFlags[static_cast<std::size_t>(index)] &= static_cast<unsigned char>(~InArea);
}

void GForm::LayOutAgain(const std::vector<GRect>& areas)
{
    if (!CellsValid)
        return;
    if (areas.size() > MaxAreas)
        CellsValid = false;
    else
        LayOutAreas(areas);
}

void GForm::EnsureCells() const
{
    if (!CellsValid && SizeCommand)
        LayOutCells();
}

CardCell GForm::CellAt(int column, int row) const
{
    if (!SizeCommand || column < 0 || row < 0 || column >= ColCount || row >= RowCount)
        return CardCell{};
    EnsureCells();
    if (!CellsValid)
        return CardCell{};
    return Cells[static_cast<std::size_t>(column * RowCount + row)];
}

GCommandF* GForm::BlockAt(int column, int row) const
{
    for (const auto& f : Blocks)
        if (f->ContainsCell(column, row))
            return f.get();
    return nullptr;
}
