// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Editing a card: selecting objects and marking their cells, deleting,
// moving, copying and pasting them, and re-ordering the blocks.
#include "Form.h"

#include <algorithm>

#include "FormInternal.h"

namespace {

template <class T>
bool AnySelected(const std::vector<std::unique_ptr<T>>& list)
{
    for (const auto& p : list)
        if (p->IsSelected())
            return true;
    return false;
}

} // namespace

bool GForm::HasSelection(const std::string& letters) const
{
    auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    if (has('M') && AnySelected(DetectLines))
        return true;
    if (has('F') && AnySelected(Blocks))
        return true;
    if (has('T') && FlagCommand)
        return FlagCommand->IsSelected();
    return false;
}

void GForm::MarkCell(int column, int row, bool marked)
{
    EnsureCells();
    if (!CellsValid || column < 0 || row < 0 || column >= ColCount || row >= RowCount)
        return;
    Cells[static_cast<std::size_t>(column * RowCount + row)].Marked = marked;
}

void GForm::MarkRect(const GRect& r, bool marked)
{
    EnsureCells();
    if (!CellsValid)
        return;
    const int c0 = std::max(0, r.Left), c1 = std::min(ColCount - 1, r.Right);
    const int r0 = std::max(0, r.Top), r1 = std::min(RowCount - 1, r.Bottom);
    for (int c = c0; c <= c1; ++c)
        for (int row = r0; row <= r1; ++row)
            Cells[static_cast<std::size_t>(c * RowCount + row)].Marked = marked;
}

GCommand* GForm::ObjectAt(int column, int row) const
{
    if (FlagCommand && FlagCommand->ContainsCell(column, row))
        return FlagCommand.get();
    for (const auto& m : DetectLines)
        if (m->ContainsCell(column, row))
            return m.get();
    for (const auto& f : Blocks)
        if (f->ContainsCell(column, row))
            return f.get();
    return nullptr;
}

void GForm::SetSelected(GCommand* obj, bool selected, int column, int row)
{
    if (selected)
        obj->Select();
    else
        obj->Unselect();
    // The flag marks the clicked cell; a line or block its whole rectangle.
    if (obj == FlagCommand.get())
        MarkCell(column, row, selected);
    else
        MarkRect(obj->GetGridRect(), selected);
}

void GForm::SelectObject(GCommand* object)
{
    if (!object || object->IsSelected())
        return;
    bool mine = object == FlagCommand.get();
    for (const auto& m : DetectLines)
        mine = mine || m.get() == object;
    for (const auto& f : Blocks)
        mine = mine || f.get() == object;
    if (!mine)
        return;
    object->Select();
    MarkRect(object->GetGridRect(), true);
}

void GForm::SelectAt(int column, int row)
{
    if (!SizeCommand)
        return;
    if (GCommand* obj = ObjectAt(column, row))
        SetSelected(obj, true, column, row);
}

void GForm::ToggleAt(int column, int row)
{
    if (!SizeCommand)
        return;
    if (GCommand* obj = ObjectAt(column, row))
        SetSelected(obj, !obj->IsSelected(), column, row);
}

void GForm::UnselectAll()
{
    if (!SizeCommand)
        return;
    // Only selected objects have marked cells: the others are left alone,
    // so a click costs the same on a crowded card as on a bare one.
    if (FlagCommand && FlagCommand->IsSelected()) {
        FlagCommand->Unselect();
        MarkCell(FlagCommand->GridRect.Left, FlagCommand->GridRect.Top, false);
    }
    for (auto& m : DetectLines)
        if (m->IsSelected()) {
            m->Unselect();
            MarkRect(m->GetGridRect(), false);
        }
    for (auto& f : Blocks)
        if (f->IsSelected()) {
            f->Unselect();
            MarkRect(f->GetGridRect(), false);
        }
}

bool GForm::DeleteSelected()
{
    bool removed = false;
    auto sweep = [&](auto& list) {
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                       [](const auto& p) { return p->IsSelected(); }),
            list.end());
        removed = removed || list.size() != before;
    };
    sweep(DetectLines);
    sweep(Blocks);
    // A locked flag stays, selected: it marks where this format starts.
    if (FlagCommand && FlagCommand->IsSelected() && !FlagLocked) {
        FlagCommand.reset();
        removed = true;
    }
    if (removed)
        Rebuild();
    return removed;
}

template <class Fn>
void GForm::ForEachSelected(Fn fn) const
{
    if (FlagCommand && FlagCommand->IsSelected())
        fn(*FlagCommand);
    for (const auto& m : DetectLines)
        if (m->IsSelected())
            fn(*m);
    for (const auto& f : Blocks)
        if (f->IsSelected())
            fn(*f);
}

bool GForm::MoveSelected(int dX, int dY)
{
    if (!SizeCommand)
        return false;
    const GRect bounds = SizeCommand->GetCardRect();
    // Later objects are tested with what earlier ones left of the step.
    ForEachSelected([&](GCommand& obj) {
        const GRect r = obj.GetCardRect();
        if (r.Left + dX < bounds.Left || r.Right + dX > bounds.Right)
            dX = 0;
        if (r.Top + dY < bounds.Top || r.Bottom + dY > bounds.Bottom)
            dY = 0;
    });
    if (dX == 0 && dY == 0)
        return false;
    // A laid-out map changes only where the moved objects were and are now;
    // many objects at once are laid out again whole, on the next look.
    bool partial = CellsValid;
    std::vector<GRect> areas;
    bool moved = false;
    ForEachSelected([&](GCommand& obj) {
        if (partial && areas.size() + 2 > MaxAreas)
            partial = false;
        if (partial)
            areas.push_back(obj.GetGridRect());
        obj.Move(dX, dY);
        PlaceRect(obj);
        if (partial)
            areas.push_back(obj.GetGridRect());
        moved = true;
    });
    if (!moved)
        return false;
    if (partial)
        LayOutAreas(areas);
    else
        CellsValid = false;
    return true;
}

char GForm::CopySelected()
{
    CopyBuffer.reset();
    for (const auto& m : DetectLines)
        if (m->IsSelected()) {
            auto copy = std::make_unique<GCommandM>();
            gline::ParseKept(*copy, m->Text);
            CopyBuffer = std::move(copy);
            return 'M';
        }
    for (const auto& f : Blocks)
        if (f->IsSelected()) {
            auto copy = std::make_unique<GCommandF>();
            gline::ParseKept(*copy, f->Text);
            CopyBuffer = std::move(copy);
            return 'F';
        }
    return 0;
}

char GForm::PasteAtCurrent(int column, int row)
{
    if (!CopyBuffer || !SizeCommand)
        return 0;
    const char letter = CopyBuffer->GetLetter();
    std::unique_ptr<GCommand> temp = MakeCommand(letter);
    if (!temp)
        return 0;
    gline::ParseKept(*temp, CopyBuffer->Text);

    GRect extent;
    if (auto* m = dynamic_cast<GCommandM*>(temp.get())) {
        extent = GRect{m->X, m->LowY(), m->X, m->HighY()};
    } else if (auto* f = dynamic_cast<GCommandF*>(temp.get())) {
        extent = GRect{f->X, f->Y, f->X, f->Y};
        if (const GCommandD* ds = FindDataset(f->DatasetNo)) {
            GRect gr;
            gform::BlockRects(*this, *f, static_cast<int>(ds->Chars.size()), extent, gr);
        }
    }
    // A click on the header row or column lies beyond the card's last X or Y:
    // the copy's far corner comes down to the card's edge instead.
    int x = std::min(Length() - row + 1, Length());
    int y = std::min(Width() - column + 1, Width());
    // Push the copy back onto the card so that its smallest X and Y stay at 1 or more.
    x = std::max(x, extent.Right - extent.Left + 1);
    y = std::max(y, extent.Bottom - extent.Top + 1);
    temp->Move(x - extent.Right, y - extent.Bottom);
    // The copy is a line the editor makes: what the reader sees of the original.
    AddLine(gline::ReadPart(temp->Text));
    Rebuild();
    return letter;
}

void GForm::SelectAllBlocks()
{
    for (auto& f : Blocks)
        f->Select();
}

void GForm::UnselectAllBlocks()
{
    for (auto& f : Blocks)
        f->Unselect();
}

void GForm::NumberBlocks()
{
    int n = 0;
    for (auto& f : Blocks)
        f->Ordinal = n++;
}

void GForm::SortBlocks()
{
    // Stable: blocks clicked twice or never keep their list order among equals.
    std::stable_sort(Blocks.begin(), Blocks.end(),
        [](const auto& a, const auto& b) { return a->Ordinal < b->Ordinal; });
}
