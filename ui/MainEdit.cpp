// Editing on the card: the grid's mouse and key handlers, delete, copy, paste
// and re-ordering, and the two mouse modes that draw lines and place blocks.
#include <QLabel>
#include <cmath>
#include <QTabWidget>

#include "CardView.h"
#include "Codec.h"
#include "Main.h"
#include "Prompts.h"

// Only views made so far get the hand cursor. It signals that a pending mouse mode (paste,
// re-order, line or block) is waiting for a click.
void TFmMain::SetHandCursor()
{
    for (TCardView* v : Views())
        v->viewport()->setCursor(Qt::PointingHandCursor);
}

void TFmMain::SetDefaultCursor()
{
    for (TCardView* v : Views())
        v->viewport()->unsetCursor();
}

void TFmMain::EndLineDrawing()
{
    for (TCardView* v : Views())
        v->SetRangeSelect(false);
}

void TFmMain::GridMouseDown(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers,
    const QPoint& pos)
{
    // A press ends an arrow-key run, so the next arrow move starts a new undo group.
    arrowRun_ = false;
    if (button != Qt::LeftButton)
        return;
    GForm* card = view->Card();
    int c, r;
    view->CellAtPos(pos, c, r);
    // Card X comes from the grid row and card Y from the grid column. Later moves and line drawing
    // measure from this pressed position.
    DragX = card->CardX(r);
    DragY = card->CardY(c);
    // However far it goes, one drag is one undo step.
    dragGroup_ = MouseMode == 0 ? NextGroup() : 0;
}

void TFmMain::GridMouseMove(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers,
    const QPoint& pos)
{
    GForm* card = view->Card();
    int c, r;
    if (!view->CellAtPos(pos, c, r))
        return;
    const int x = card->CardX(r), y = card->CardY(c);
    Col->setText(QString::asprintf("信息卡X: %03d", x));
    // CardY gives -1 and 0 for two columns that the status bar names instead of numbering.
    if (y == -1)
        Row->setText(QStringLiteral("信息卡Y:同步"));
    else if (y == 0)
        Row->setText(QStringLiteral("信息卡Y:双张"));
    else
        Row->setText(QString::asprintf("信息卡Y: %02d", y));

    // A move needs the left button held, normal mode, and a new card cell. The offset is relative
    // to the last accepted position. For example, dragging from X 10 to X 12 moves by +2, and
    // DragX becomes 12, so the next step is measured from there.
    if ((buttons & Qt::LeftButton) && MouseMode == 0 && (x != DragX || y != DragY)
        && card->MoveSelected(x - DragX, y - DragY)) {
        DragX = x;
        DragY = y;
        // Moved makes the coming release end the drag instead of acting as a click.
        Moved = true;
        // The list follows once, when the button comes up.
        activeGroup_ = dragGroup_;
        DocumentChanged(card, RebuildCard | MarkFile);
        activeGroup_ = 0;
    }
}

void TFmMain::GridMouseUp(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
    const QPoint& pos)
{
    GForm* card = view->Card();
    int c, r;
    if (!view->CellAtPos(pos, c, r))
        return;
    dragGroup_ = 0;
    if (Moved) {
        Moved = false;
        RefreshObjectList();
        UpdateCommandState();
        return; // the release ends the drag; it is not a click
    }
    // The right button cancels any mode. In re-order mode the partial numbering is undone first.
    if (button == Qt::RightButton) {
        if (MouseMode == 4)
            EndSortUndo(card);
        MouseMode = 0;
        SetDefaultCursor();
        EndLineDrawing();
        return;
    }
    if (button != Qt::LeftButton)
        return;

    switch (MouseMode) {
    case 0:
        // Ctrl adds or removes one item; a plain click replaces the selection.
        if (mods & Qt::ControlModifier) {
            card->ToggleAt(c, r);
        } else {
            card->UnselectAll();
            card->SelectAt(c, r);
        }
        view->Refresh();
        UpdateCommandState();
        break;
    // The X comes from the press; the two Y ends come from the press and the release. For example,
    // pressing at Y 15 and releasing at Y 3 gives lo 3 and hi 15. If either end falls outside
    // 1..Width, a warning shows and line mode stays on for another try.
    case 1: {
        const int y = card->CardY(c);
        const int lo = std::min(DragY, y), hi = std::max(DragY, y);
        if (lo >= 1 && hi <= card->Width()) {
            card->AddLine(gline::Format("\"M %03d %02d %02d/\"", DragX, lo, hi));
            MouseMode = 0;
            SetDefaultCursor();
            EndLineDrawing();
            DocumentChanged(card);
        } else {
            Prompts().Message(this, QMessageBox::Warning,
                QStringLiteral("请注意不要画出答题卡的边界"), QMessageBox::Ok);
        }
        break;
    }
    case 2: {
        std::vector<std::string> datasets;
        card->ListDatasets(&datasets);
        // With no datasets, the mode and the hand cursor stay on.
        if (datasets.empty()) {
            Prompts().Message(this, QMessageBox::Warning, QStringLiteral("请先创建数据形式。"),
                QMessageBox::Ok);
            break;
        }
        QStringList target;
        // The dialog position comes from the card's current cell, not from the released cell.
        const int x = card->CardX(card->CurrentRow), y = card->CardY(card->CurrentCol);
        if (RunBlockDialog(card, datasets, x, y, &target) == 1 && !target.isEmpty()) {
            card->AddLine(codec::ToAnsi(target.first()));
            DocumentChanged(card);
        } else {
            RefreshObjectList();
            UpdateCommandState();
        }
        SetDefaultCursor();
        MouseMode = 0;
        break;
    }
    // Paste mode is not reset, so each further click pastes again until a right click or Escape.
    case 3:
        card->PasteAtCurrent(); // rebuilds the card itself
        DocumentChanged(card, RefreshList | MarkFile); // marked modified even when the buffer was empty
        break;
    // Each clicked block takes the next ordinal. Once SortCount reaches the number of F commands,
    // the blocks are sorted. With three blocks, the clicks give 0, 1 and 2; after the third click
    // the count is 3 and the sort runs.
    case 4: {
        if (GCommandF* block = card->BlockAt(c, r)) {
            block->Ordinal = SortCount++;
            block->Unselect();
            DocumentChanged(card, RebuildCard | RefreshList);
        }
        if (card->CountOf('F') == SortCount) {
            card->SortBlocks();
            SortCount = 0;
            MouseMode = 0;
            SetDefaultCursor();
            DocumentChanged(card);
        }
        break;
    }
    default:
        break;
    }
}

void TFmMain::GridKeyUp(TCardView* view, int key, Qt::KeyboardModifiers)
{
    GForm* card = view->Card();
    // Delete acts on key release.
    if (key == Qt::Key_Delete) {
        DeleteOnCard(card, true); // the key marks the file even when nothing was selected
    } else if (key == Qt::Key_Escape) {
        if (MouseMode == 4)
            EndSortUndo(card);
        MouseMode = 0;
        SetDefaultCursor();
        EndLineDrawing();
    }
}

// When re-ordering stops before every block has been numbered, the blocks are unselected and
// renumbered by NumberBlocks. The mode is reset in every case.
void TFmMain::EndSortUndo(GForm* card)
{
    if (card && SortCount < card->CountOf('F')) {
        card->UnselectAllBlocks();
        card->NumberBlocks();
        DocumentChanged(card, RebuildCard | RefreshList);
    }
    SortCount = 0;
    MouseMode = 0;
    SetDefaultCursor();
}

// Opening the popup menu abandons re-ordering.
void TFmMain::PopMenuPopup()
{
    if (MouseMode == 4)
        EndSortUndo(CurrentCard);
}

void TFmMain::BtnDeleteClick()
{
    if (CurrentCard)
        DeleteOnCard(CurrentCard, false);
}

void TFmMain::DeleteOnCard(GForm* card, bool always)
{
    // While the file holds other formats, a format's flag marks where it
    // starts; without it, its lines would join the format before it on
    // reopening. The card keeps such a flag, and the user is told why.
    if (card->DeleteSelected() || always) // rebuilds the card when something went
        DocumentChanged(card, RefreshList | MarkFile);
    // A flag still selected after the delete is one the card kept.
    if (card->FlagCommand && card->FlagCommand->IsSelected())
        Hint->setText(QStringLiteral("格式标志标明格式的起点，文件中还有其他格式时不能删除"));
}

void TFmMain::BtnCopyClick()
{
    if (!CurrentCard)
        return;
    CurrentCard->CopySelected();
    UpdateCommandState();
}

void TFmMain::BtnPasteClick()
{
    if (!CurrentCard)
        return;
    MouseMode = 3;
    SetHandCursor();
}

void TFmMain::BtnSortClick()
{
    if (!CurrentCard)
        return;
    MouseMode = 4;
    SortCount = 0;
    SetHandCursor();
    // All blocks are selected, so the highlighted ones are those still waiting for a number.
    CurrentCard->SelectAllBlocks();
    DocumentChanged(CurrentCard, RebuildCard | RefreshList);
}

void TFmMain::NewCommandMClick()
{
    // No further line is started once the card already holds MaxDetectLines M commands.
    if (!CurrentCard || CurrentCard->CountOf('M') > GForm::MaxDetectLines - 1)
        return;
    MouseMode = 1;
    SetHandCursor();
    // Range selection is turned on only for the current card's view, while EndLineDrawing clears
    // it on every view.
    if (TCardView* v = ViewOf(CurrentCard))
        v->SetRangeSelect(true);
}

void TFmMain::NewCommandFClick()
{
    if (!CurrentCard) {
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("请先创建新格式文件或打开现有的格式文件。"), QMessageBox::Ok);
        return;
    }
    MouseMode = 2;
    SetHandCursor();
}

void TFmMain::GridKeyDown(TCardView* view, int key, Qt::KeyboardModifiers mods)
{
    // Arrows move the selection one cell as the screen shows it: up is larger X,
    // left is larger Y. Without a selection they scroll the card as usual.
    int dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Up: dx = 1; break;
    case Qt::Key_Down: dx = -1; break;
    case Qt::Key_Left: dy = 1; break;
    case Qt::Key_Right: dy = -1; break;
    default: return;
    }
    GForm* card = view->Card();
    // Outside normal mode, with Ctrl or Alt, or with no M, F or T selected, the key goes to the
    // view for scrolling.
    if (MouseMode != 0 || (mods & (Qt::ControlModifier | Qt::AltModifier)) || !card->HasSelection("MFT"))
        return;
    // The key is taken before the move is tried, so even at the edge it does not scroll the card.
    view->ConsumeKey();
    if (!card->MoveSelected(dx, dy))
        return; // at the card's edge along that axis
    // Consecutive arrow moves share one undo group until a mouse press clears arrowRun_.
    if (!arrowRun_) {
        arrowGroup_ = NextGroup();
        arrowRun_ = true;
    }
    activeGroup_ = arrowGroup_;
    DocumentChanged(card);
    activeGroup_ = 0;
}

void TFmMain::ZoomBy(TCardView* view, int steps, const QPoint& pos)
{
    // Each step multiplies the zoom by 1.25. For example, 2 steps give 1.5625 and -1 step gives
    // 0.8.
    view->ZoomAround(view->Zoom() * std::pow(1.25, steps), pos);
}

namespace {
// Zooming keeps the current cell in place when there is one (both indices above 0); otherwise it
// anchors at the middle of the viewport.
QPoint CurrentCellCentre(TCardView* v)
{
    GForm* card = v->Card();
    if (card->CurrentCol > 0 && card->CurrentRow > 0)
        return v->CellRect(card->CurrentCol, card->CurrentRow).center();
    return v->viewport()->rect().center();
}
} // namespace

void TFmMain::ZoomInClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(v->Zoom() * 1.25, CurrentCellCentre(v));
}

void TFmMain::ZoomOutClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(v->Zoom() / 1.25, CurrentCellCentre(v));
}

void TFmMain::ZoomResetClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(1.0, CurrentCellCentre(v));
}
