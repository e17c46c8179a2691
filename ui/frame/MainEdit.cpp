// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of editing on the card: it hands the card views' mouse
// events to the current tool, turns keys and toolbar commands into document
// edits, and shows what the tools ask to show.
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/frame/Prompts.h"
#include "ui/dialogs/BlockDialog.h"
#include "ui/panels/TrialPanel.h"

// ---- tools ---------------------------------------------------------------------------

bool TMainWindow::Moved() const
{
    const auto* select = dynamic_cast<const TSelectTool*>(Tool.get());
    return select && select->Moved();
}

void TMainWindow::SetTool(std::unique_ptr<TTool> tool)
{
    // A tool that is replaced ends its work undone (a re-order in progress).
    if (Tool && Tool->Kind() != TTool::Select && tool->Kind() != Tool->Kind()) {
        toolDone_ = false;
        Tool->Cancel(CurrentView());
        toolDone_ = false;
    }
    Tool = std::move(tool);
    keyLine_ = false;
    // A level read off a sheet is 试读's to tell: it goes with the mode.
    if (levelHint_ && Tool->Kind() != TTool::Trial) {
        Hint->setText(QStringLiteral("就绪"));
        levelHint_ = false;
    }
    if (TCardView* v = RzPageControl->View()) {
        if (Tool->WantsHand())
            v->viewport()->setCursor(Qt::PointingHandCursor);
        else
            v->viewport()->unsetCursor();
        if (Tool->Kind() != TTool::DrawLine)
            v->SetRangeSelect(false);
    }
    Tool->Begin(CurrentView());
    UpdateCommandState();
}

void TMainWindow::ToolFinished()
{
    // Called from inside the finishing tool: it is replaced once it returns.
    toolDone_ = true;
}

void TMainWindow::FinishToolIfDone()
{
    if (!toolDone_)
        return;
    toolDone_ = false;
    SetTool(std::make_unique<TSelectTool>(*this));
}

void TMainWindow::Warn(const QString& text)
{
    Prompts().Message(this, QMessageBox::Warning, text, QMessageBox::Ok);
}

bool TMainWindow::RunBlockDialog(GForm* card, int x, int y, std::string* line)
{
    // The block names its dataset by number, as the card holds it.
    std::vector<TBlockDialog::Dataset> datasets;
    for (const auto& d : card->EffectiveDatasets())
        datasets.push_back(TBlockDialog::Dataset{d->Number, d->Chars});
    TBlockDialog dialog(this, card->Width(), card->Length(), datasets);
    QStringList target;
    ShowLaidOnCard(&dialog, card);
    const int result = dialog.Execute(&target, x, y);
    ShowLaidOnCard(nullptr, card);
    if (result != 1 || target.isEmpty())
        return false;
    *line = codec::ToAnsi(target.first());
    return true;
}

void TMainWindow::ShowLaidOnCard(TBlockDialog* dialog, GForm* card)
{
    TCardView* view = ViewOf(card);
    if (!view)
        return;
    if (!dialog) {
        view->SetPreview({});
        return;
    }
    connect(dialog, &TBlockDialog::Laid, view, [view, card, dialog](const QList<QPair<QPoint, QString>>& cells) {
        QHash<QPoint, QString> shown;
        QRect area;
        for (const auto& [at, glyph] : cells) {
            const QPoint cell(card->ColumnOf(at.y()), card->RowOf(at.x()));
            shown.insert(cell, glyph);
            area |= view->CellRect(cell.x(), cell.y());
        }
        view->SetPreview(shown);
        // Before it opens, the dialog is put where it leaves the block in
        // sight: what it shows on the card is the point of it.
        if (!dialog->isVisible() && !area.isEmpty())
            PlaceClearOf(dialog, QRect(view->viewport()->mapToGlobal(area.topLeft()), area.size()));
    });
}

void TMainWindow::PlaceClearOf(QWidget* dialog, const QRect& area)
{
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = dialog->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = dialog->frameSize().expandedTo(dialog->size());
    const int gap = 8;
    auto within = [&](int x, int y) {
        return QPoint(std::clamp(x, room.left(), std::max(room.left(), room.right() - size.width() + 1)),
            std::clamp(y, room.top(), std::max(room.top(), room.bottom() - size.height() + 1)));
    };
    const int midX = area.center().x() - size.width() / 2, midY = area.center().y() - size.height() / 2;
    // Below, above, right, left: the first side with room for the whole dialog.
    const QPoint tries[] = {within(midX, area.bottom() + gap), within(midX, area.top() - gap - size.height()),
        within(area.right() + gap, midY), within(area.left() - gap - size.width(), midY)};
    for (const QPoint& at : tries)
        if (!QRect(at, size).intersects(area)) {
            dialog->move(at);
            return;
        }
    dialog->move(tries[0]);
}

// ---- the card views' events ------------------------------------------------------------

void TMainWindow::ShowPosition(TCardView* view, int column, int row)
{
    GForm* card = view->Card();
    const int x = card->CardX(row), y = card->CardY(column);
    Col->setText(QString::asprintf("信息卡X: %03d", x));
    if (y == -1)
        Row->setText(QStringLiteral("信息卡Y:同步"));
    else if (y == 0)
        Row->setText(QStringLiteral("信息卡Y:双张"));
    else
        Row->setText(QString::asprintf("信息卡Y: %02d", y));
    // Over a sheet read in 试读, the level it read at the cell.
    const QString level = view->SheetCellText(column, row);
    if (!level.isEmpty()) {
        Hint->setText(level);
        levelHint_ = true;
    } else if (levelHint_) {
        Hint->setText(QStringLiteral("就绪"));
        levelHint_ = false;
    }
}

void TMainWindow::GridMouseDown(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
    const QPoint& pos)
{
    arrowRun_ = false;
    keyLine_ = false;
    int c, r;
    view->CellAtPos(pos, c, r);
    // A press on a handle of the backdrop's fit pulls the picture into place.
    if (button == Qt::LeftButton && MouseMode() == TTool::Select && Backdrops) {
        const THandle handle = view->HandleAt(pos);
        if (handle != THandle::None)
            SetTool(std::make_unique<TBackdropTool>(*this, *Backdrops, handle));
    }
    Tool->SetPointer(pos);
    Tool->Press(view, button, mods, c, r);
    FinishToolIfDone();
}

void TMainWindow::GridMouseMove(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
    const QPoint& pos)
{
    int c, r;
    if (!view->CellAtPos(pos, c, r))
        return;
    ShowPosition(view, c, r);
    Tool->SetPointer(pos);
    Tool->Drag(view, buttons, mods, c, r);
    FinishToolIfDone();
}

void TMainWindow::GridMouseUp(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
    const QPoint& pos)
{
    int c, r;
    if (!view->CellAtPos(pos, c, r))
        return; // off the cells: a drag stays open, nothing is clicked
    Tool->SetPointer(pos);
    if (button == Qt::RightButton)
        Tool->Cancel(view);
    else
        Tool->Release(view, button, mods, c, r);
    FinishToolIfDone();
}

void TMainWindow::GridKeyUp(TCardView* view, int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Delete)
        DeleteOnCard(view->Card());
    else if (key == Qt::Key_Escape)
        Tool->Cancel(view);
    else if (key == Qt::Key_Control)
        arrowRun_ = false; // Ctrl let go: the moves made with it are one step, as a drag
    FinishToolIfDone();
}

// The keyboard's click: Space or Enter on the focused cell does what a click
// of the left button there does in the current mode. A detection line takes
// two: the first anchors it, the arrows stretch it, the second ends it.
void TMainWindow::ClickCurrentCell(TCardView* view, Qt::KeyboardModifiers mods)
{
    if (view->CurrentCol() <= 0 || view->CurrentRow() <= 0)
        view->StepCurrentCell(0, 0);
    const int c = view->CurrentCol(), r = view->CurrentRow();
    if (c <= 0 || r <= 0)
        return; // a card without a size has no cells
    arrowRun_ = false;
    if (MouseMode() == TTool::DrawLine) {
        if (!keyLine_) {
            Tool->Press(view, Qt::LeftButton, mods, c, r);
            view->AnchorRange();
            keyLine_ = true;
        } else {
            // A refused end leaves the mode waiting for a new start, as with the mouse.
            keyLine_ = false;
            Tool->Release(view, Qt::LeftButton, mods, c, r);
            if (!toolDone_)
                view->SetRangeSelect(true);
        }
    } else {
        Tool->Press(view, Qt::LeftButton, mods, c, r);
        Tool->Release(view, Qt::LeftButton, mods, c, r);
    }
    FinishToolIfDone();
}

void TMainWindow::PopupAtCurrentCell(TCardView* view)
{
    // As the right button does: a mode under way ends first.
    Tool->Cancel(view);
    FinishToolIfDone();
    QPoint at = view->viewport()->rect().center();
    if (view->CurrentCol() > 0 && view->CurrentRow() > 0) {
        view->EnsureVisible(view->CurrentCol(), view->CurrentRow());
        at = view->CellRect(view->CurrentCol(), view->CurrentRow()).center();
    }
    PopMenu->popup(view->viewport()->mapToGlobal(at));
}

void TMainWindow::GridKeyDown(TCardView* view, int key, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return;
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && shift && !ctrl)) {
        view->ConsumeKey();
        PopupAtCurrentCell(view);
        return;
    }
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift)
            return;
        view->ConsumeKey();
        ClickCurrentCell(view, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        return;
    case Qt::Key_L: // a detection line from the focused cell; L again (or Enter) ends it
        if (ctrl || shift)
            return;
        view->ConsumeKey();
        if (MouseMode() != TTool::DrawLine) {
            if (!BtnLine->isEnabled())
                return;
            NewCommandMClick();
            if (MouseMode() != TTool::DrawLine)
                return;
        }
        ClickCurrentCell(view, Qt::NoModifier);
        return;
    case Qt::Key_B: // a data block at the focused cell, through the block dialog
        if (ctrl || shift)
            return;
        view->ConsumeKey();
        if (!BtnBlock->isEnabled())
            return;
        NewCommandFClick();
        if (MouseMode() == TTool::PlaceBlock)
            ClickCurrentCell(view, Qt::NoModifier);
        return;
    default:
        break;
    }

    // Ctrl and the arrows move the selection one cell as the screen shows it:
    // up is larger X, left is larger Y. The plain arrows walk the focused cell.
    int dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Up: dx = 1; break;
    case Qt::Key_Down: dx = -1; break;
    case Qt::Key_Left: dy = 1; break;
    case Qt::Key_Right: dy = -1; break;
    default: return;
    }
    GForm* card = view->Card();
    if (!ctrl || shift || MouseMode() != TTool::Select || !card || !card->HasSelection("MFT"))
        return;
    view->ConsumeKey();
    // The moves made while Ctrl stays down are one undo step, as one drag is.
    if (!arrowRun_) {
        arrowGroup_ = Doc->NewGroupId();
        arrowRun_ = true;
    }
    Doc->JoinGroup(arrowGroup_);
    const bool moved = Doc->Move(card, dx, dy); // nothing at the card's edge along that axis
    Doc->JoinGroup(0);
    // The focused cell goes along, so that it stays on what was moved.
    if (moved && view->CurrentCol() > 0 && view->CurrentRow() > 0) {
        view->SetCurrentCell(view->CurrentCol() - dy, view->CurrentRow() - dx);
        ShowPosition(view, view->CurrentCol(), view->CurrentRow());
    }
}

void TMainWindow::PopMenuPopup()
{
    if (MouseMode() == TTool::Reorder)
        Tool->Cancel(CurrentView());
    FinishToolIfDone();
}

// ---- editing commands ------------------------------------------------------------------

void TMainWindow::BtnDeleteClick()
{
    if (CurrentCard)
        DeleteOnCard(CurrentCard);
}

void TMainWindow::DeleteOnCard(GForm* card)
{
    if (MouseMode() == TTool::Trial)
        return; // the Delete key edits nothing during a trial read
    // While the file holds other formats, a format's flag marks where it
    // starts; without it, its lines would join the format before it on
    // reopening. The card keeps such a flag, and the user is told why.
    bool flagKept = false;
    Doc->DeleteSelection(card, &flagKept);
    if (flagKept)
        Hint->setText(FlagStaysText());
}

void TMainWindow::BtnCopyClick()
{
    Doc->Copy(CurrentCard);
}

void TMainWindow::BtnPasteClick()
{
    if (CurrentCard)
        SetTool(std::make_unique<TPasteTool>(*this));
}

void TMainWindow::BtnSortClick()
{
    if (CurrentCard)
        SetTool(std::make_unique<TReorderTool>(*this));
}

void TMainWindow::BtnTrialClick()
{
    if (BtnTrial->isChecked() && CurrentCard && CurrentCard->SizeCommand) {
        // Most sessions never read a card on trial: the panel waits until one does.
        if (!TrialPanel) {
            TrialPanel = new TTrialPanel(Doc, Pages(), this);
            addDockWidget(Qt::RightDockWidgetArea, TrialPanel);
        }
        SetTool(std::make_unique<TTrialTool>(*this, *TrialPanel));
    }
    else
        SetTool(std::make_unique<TSelectTool>(*this));
}

void TMainWindow::NewCommandMClick()
{
    if (!CurrentCard || CurrentCard->CountOf('M') > GForm::MaxDetectLines - 1)
        return;
    SetTool(std::make_unique<TLineTool>(*this));
}

void TMainWindow::NewCommandFClick()
{
    if (!CurrentCard) {
        Warn(QStringLiteral("请先创建新格式文件或打开现有的格式文件。"));
        return;
    }
    SetTool(std::make_unique<TBlockTool>(*this));
}

// ---- zoom ------------------------------------------------------------------------------

void TMainWindow::ZoomBy(TCardView* view, int steps, const QPoint& pos)
{
    view->ZoomAround(view->Zoom() * std::pow(1.25, steps), pos);
    ShowZoom();
}

namespace {
QPoint CurrentCellCentre(TCardView* v)
{
    if (v->CurrentCol() > 0 && v->CurrentRow() > 0)
        return v->CellRect(v->CurrentCol(), v->CurrentRow()).center();
    return v->viewport()->rect().center();
}
} // namespace

void TMainWindow::ZoomInClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(v->Zoom() * 1.25, CurrentCellCentre(v));
    ShowZoom();
}

void TMainWindow::ZoomOutClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(v->Zoom() / 1.25, CurrentCellCentre(v));
    ShowZoom();
}

void TMainWindow::ZoomResetClick()
{
    if (TCardView* v = CurrentView())
        v->ZoomAround(1.0, CurrentCellCentre(v));
    ShowZoom();
}
