// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/Tools.h"

#include <algorithm>

#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardView.h"
#include "ui/document/Document.h"
#include "model/Form.h"

namespace {
// The header row and column and the double-sheet and sync columns are cells
// of the grid but not of the card.
bool OnCard(const GForm* card, int x, int y)
{
    return x >= 1 && x <= card->Length() && y >= 1 && y <= card->Width();
}

const QString kOffTheCard = QStringLiteral("请注意不要画出答题卡的边界");
} // namespace

TToolHost::~TToolHost() = default;
bool TToolHost::RunBlockDialogFromPrint(GForm*, int, int, int, int, std::string*) { return false; }
TTool::~TTool() = default;
TMarkSink::~TMarkSink() = default;

void TTool::Begin(TCardView*) {}
void TTool::Press(TCardView*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TTool::Drag(TCardView*, Qt::MouseButtons, Qt::KeyboardModifiers, int, int) {}
void TTool::Release(TCardView*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
// The window hands the right button, Esc and the popup menu to Cancel.
void TTool::Cancel(TCardView*) { host_.ToolFinished(); }

// ---- select and drag ----------------------------------------------------------

void TSelectTool::Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button != Qt::LeftButton)
        return;
    GForm* card = view->Card();
    dragX_ = card->CardX(row);
    dragY_ = card->CardY(column);
    // However far it goes, one drag is one undo step; the list follows at the end.
    if (pressed_)
        host_.Document().EndGroup();
    host_.Document().BeginGroup(true);
    pressed_ = true;
}

void TSelectTool::Drag(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int column,
    int row)
{
    if (!pressed_ || !(buttons & Qt::LeftButton) || column < 0 || row < 0)
        return;
    GForm* card = view->Card();
    const int x = card->CardX(row), y = card->CardY(column);
    if ((x != dragX_ || y != dragY_) && host_.Document().Move(card, x - dragX_, y - dragY_)) {
        dragX_ = x;
        dragY_ = y;
        moved_ = true;
    }
}

void TSelectTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
    int column, int row)
{
    // Released off the cells, a drag stays open: the next release on a cell ends it.
    if (column < 0 || row < 0)
        return;
    if (pressed_) {
        pressed_ = false;
        host_.Document().EndGroup();
    }
    if (moved_) {
        moved_ = false;
        return; // the release ends the drag; it is not a click
    }
    if (button != Qt::LeftButton)
        return;
    host_.Document().ClickAt(view->Card(), column, row, mods & Qt::ControlModifier);
}

void TSelectTool::Cancel(TCardView*)
{
    if (pressed_) {
        pressed_ = false;
        moved_ = false;
        host_.Document().EndGroup();
    }
}

// ---- detection line -------------------------------------------------------------

void TLineTool::Begin(TCardView* view)
{
    if (view)
        view->SetRangeSelect(true);
}

void TLineTool::Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button != Qt::LeftButton)
        return;
    startX_ = view->Card()->CardX(row);
    startY_ = view->Card()->CardY(column);
}

void TLineTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button != Qt::LeftButton || column < 0 || row < 0)
        return;
    GForm* card = view->Card();
    const int y = card->CardY(column);
    const int lo = std::min(startY_, y), hi = std::max(startY_, y);
    // The line runs along the row where the button went down, but the end
    // where it came up must lie on the card as well: not on the header row.
    if (!OnCard(card, startX_, startY_) || !OnCard(card, card->CardX(row), y)) {
        host_.Warn(kOffTheCard);
        return;
    }
    host_.Document().AddLine(card, GCommandM::Line(startX_, lo, hi));
    host_.ToolFinished();
}

void TLineTool::Cancel(TCardView*)
{
    host_.ToolFinished();
}

// ---- data block -------------------------------------------------------------------

void TBlockTool::Press(TCardView*, Qt::MouseButton button, Qt::KeyboardModifiers, int column, int row)
{
    if (button == Qt::LeftButton) {
        pressCol_ = column;
        pressRow_ = row;
    }
}

void TBlockTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button != Qt::LeftButton || column < 0 || row < 0)
        return;
    GForm* card = view->Card();
    const int fromCol = pressCol_, fromRow = pressRow_;
    pressCol_ = pressRow_ = -1;
    // A drag from one cell to another over printed bubbles: the block is
    // read off the print. Without a print to go by it is a click where released.
    if (fromCol > 0 && fromRow > 0 && (fromCol != column || fromRow != row)) {
        std::string line;
        if (host_.RunBlockDialogFromPrint(card, card->CardX(fromRow), card->CardY(fromCol), card->CardX(row),
                card->CardY(column), &line)) {
            if (!line.empty())
                host_.Document().AddLine(card, line);
            host_.ToolFinished();
            return;
        }
    }
    std::vector<std::string> datasets;
    if (card->ListDatasets(&datasets) == 0) {
        host_.Warn(QStringLiteral("请先创建数据形式。"));
        return;
    }
    // Off the card the dialog would quietly start on the nearest card cell;
    // the user is told instead and can click again.
    const int x = card->CardX(row), y = card->CardY(column);
    if (!OnCard(card, x, y)) {
        host_.Warn(kOffTheCard);
        return;
    }
    std::string line;
    if (host_.RunBlockDialog(card, x, y, &line))
        host_.Document().AddLine(card, line);
    host_.ToolFinished();
}

// ---- paste ----------------------------------------------------------------------------

void TPasteTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button == Qt::LeftButton && column >= 0 && row >= 0)
        host_.Document().Paste(view->Card(), column, row);
}

// ---- re-order --------------------------------------------------------------------------

void TReorderTool::Begin(TCardView* view)
{
    if (view)
        host_.Document().BeginReorder(view->Card());
}

void TReorderTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button == Qt::LeftButton && host_.Document().ReorderClick(view->Card(), column, row))
        host_.ToolFinished();
}

void TReorderTool::Cancel(TCardView* view)
{
    host_.Document().CancelReorder(view ? view->Card() : nullptr);
    host_.ToolFinished();
}

// ---- trial read ----------------------------------------------------------------------

void TTrialTool::Begin(TCardView*)
{
    marks_.TrialStarted();
}

void TTrialTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int column,
    int row)
{
    if (button == Qt::LeftButton && view && column > 0 && row > 0)
        marks_.ToggleMark(view, column, row);
}

void TTrialTool::Cancel(TCardView*)
{
    marks_.TrialEnded();
    host_.ToolFinished();
}

// ---- a handle of the backdrop ------------------------------------------------------------

void TBackdropTool::Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers, int, int)
{
    if (button != Qt::LeftButton || !view)
        return;
    start_ = pointer_;
    backdrops_.Grab(view->Card(), handle_);
    grabbed_ = true;
}

void TBackdropTool::Drag(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int, int)
{
    if (!grabbed_ || !(buttons & Qt::LeftButton) || !view)
        return;
    // Up the screen is larger X, left is larger Y.
    const QPoint d = pointer_ - start_;
    backdrops_.Pull(view->Card(), -double(d.y()) / view->CellPitchY(), -double(d.x()) / view->CellPitchX());
}

void TBackdropTool::Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
    int row)
{
    if (button != Qt::LeftButton || !grabbed_)
        return;
    Drag(view, Qt::LeftButton, mods, column, row);
    grabbed_ = false;
    backdrops_.Drop(view->Card());
    host_.ToolFinished();
}

void TBackdropTool::Cancel(TCardView* view)
{
    if (grabbed_ && view)
        backdrops_.Release(view->Card());
    grabbed_ = false;
    host_.ToolFinished();
}
