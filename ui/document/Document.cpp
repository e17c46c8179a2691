// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/document/Document.h"

#include <QScopedValueRollback>
#include <utility>

// Built from corner points, so Right and Bottom are cells inside the rectangle. Left 2 and Right 4
// give a width of 3.
QRect GridCells(const GRect& r)
{
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
}

TDocument::TDocument(QObject* parent) : QObject(parent) {}

TDocument::~TDocument() = default;

void TDocument::SetFileName(const QString& name)
{
    if (name == fileName_)
        return;
    fileName_ = name;
    emit FileNameChanged(name);
}

void TDocument::Open(std::unique_ptr<GFormFile> file, const QString& name)
{
    file_ = std::move(file);
    // The history is reset before the line index is built. The LinesChanged below reports the
    // whole index as new, with 0 rows before.
    history_.Reset(*file_);
    lines_.Build(*file_);
    sortCount_ = 0;
    reorderCard_ = nullptr;
    SetFileName(name);
    emit Opened();
    emit LinesChanged(nullptr, 0, 0, lines_.Count());
    CheckModified();
    emit StateChanged();
}

void TDocument::StartNew(std::unique_ptr<GFormFile> file)
{
    file_ = std::move(file);
    // The new file is linked and marked unsaved, so it counts as modified until it is first saved.
    file_->Relink();
    history_.Reset(*file_);
    history_.MarkUnsaved();
    lines_.Build(*file_);
    sortCount_ = 0;
    reorderCard_ = nullptr;
    SetFileName(QString());
    emit Opened();
    emit LinesChanged(nullptr, 0, 0, lines_.Count());
    CheckModified();
    emit StateChanged();
}

void TDocument::Close()
{
    if (!file_)
        return;
    emit Closed(); // views let go of their cards before the cards go
    history_.Clear();
    file_.reset();
    // The row count is taken before the index is emptied, so that views learn how many rows went.
    const int before = lines_.Count();
    lines_ = GLineIndex();
    group_ = 0;
    sortCount_ = 0;
    reorderCard_ = nullptr;
    SetFileName(QString());
    CheckModified();
    emit LinesChanged(nullptr, 0, before, 0);
    emit StateChanged();
}

void TDocument::MarkSaved()
{
    history_.MarkSaved();
    // The file's Refused list is emptied on each save.
    if (file_)
        file_->Refused.clear();
    CheckModified();
    emit Saved();
}

void TDocument::CheckModified()
{
    const bool now = IsModified();
    // ModifiedChanged is sent only when the state flips, not on every check.
    if (now == modified_)
        return;
    modified_ = now;
    emit ModifiedChanged(now);
}

std::vector<GForm*> TDocument::Cards() const
{
    return file_ ? file_->Cards() : std::vector<GForm*>();
}

int TDocument::CardNumber(const GForm* card) const
{
    return file_ ? GHistory::IndexOf(*file_, card) : -1;
}

QRect TDocument::SelectedCells(const GForm* card) const
{
    // The union of the grid rectangles of the selected flag, detect lines and blocks. It is an
    // empty QRect when nothing is selected. `card` must not be null.
    QRect cells;
    auto add = [&](const GCommand& c) { cells |= GridCells(c.GetGridRect()); };
    if (card->FlagCommand && card->FlagCommand->IsSelected())
        add(*card->FlagCommand);
    for (const auto& m : card->DetectLines)
        if (m->IsSelected())
            add(*m);
    for (const auto& f : card->Blocks)
        if (f->IsSelected())
            add(*f);
    return cells;
}

void TDocument::UpdateLines(GForm* card)
{
    // What the commit just made found changed, when it looked at this card alone.
    std::vector<GHistory::Change> committed;
    // The change list of the last commit is used only once. Swapping it out and clearing the flag
    // keep a later call from reading an old list.
    committed.swap(committed_);
    const bool known = std::exchange(committedKnown_, false);
    // Inside a deferred group only the card is noted. A second, different card or a null card
    // turns this into a full rebuild at EndGroup.
    if (deferLines_) {
        if (deferredCard_ && deferredCard_ != card)
            deferredAll_ = true;
        deferredCard_ = card;
        deferredAll_ = deferredAll_ || !card;
        return;
    }
    if (card && known) {
        if (committed.empty())
            return; // no written line changed
        // One change on this very card updates only its rows. Otherwise the card's lines, or with
        // no card the whole index, are built again.
        if (committed.size() == 1 && committed.front().Card == CardNumber(card)) {
            UpdateRows(card, committed.front());
            return;
        }
    }
    int first = 0, before = lines_.Count(), after = 0;
    if (card) {
        first = lines_.Update(*file_, card, &before, &after);
    } else {
        lines_.Build(*file_);
        after = lines_.Count();
    }
    emit LinesChanged(card, first, before, after);
}

void TDocument::Commit(GForm* card)
{
    std::vector<const GForm*> cards;
    if (card)
        cards.push_back(card);
    committed_.clear();
    // A null card commits the whole file with card number -1. Its change list is then not relied
    // on.
    history_.Commit(*file_, cards, card ? CardNumber(card) : -1, group_, &committed_);
    committedKnown_ = card != nullptr;
}

void TDocument::UpdateRows(GForm* card, const GHistory::Change& rows)
{
    if (deferLines_) {
        // While deferring, the rows wait for EndGroup like any other change.
        committedKnown_ = false;
        UpdateLines(card);
        return;
    }
    const int count = lines_.Count();
    const int first = lines_.UpdateRows(*file_, card, rows.FirstRow, rows.RowsBefore, rows.RowsAfter);
    if (first < 0)
        emit LinesChanged(nullptr, 0, count, lines_.Count()); // the whole index was built anew
    else
        emit LinesChanged(card, first, rows.RowsBefore, rows.RowsAfter);
}

void TDocument::Changed(GForm* card, const QRect& cells, bool lines)
{
    // The card is rebuilt, or the whole file relinked, before the commit, so the commit sees the
    // rebuilt state.
    if (card)
        card->Rebuild();
    else
        file_->Relink();
    Commit(card);
    emit CellsChanged(card, cells);
    if (lines)
        UpdateLines(card);
    CheckModified();
    emit StateChanged();
}

bool TDocument::AddLine(GForm* card, const std::string& line)
{
    if (!file_ || !card)
        return false;
    // A flag, grey levels or output codes: a line that changes no value
    // makes no step, and a changed one keeps the old line's remark.
    const char letter = line.size() >= 2 ? line[1] : '\0';
    if (letter == 'T' || letter == 'G' || letter == '+') {
        bool changed = false;
        if (!card->SetSingle(line, &changed) || !changed)
            return false;
    } else if (!card->AddLine(line)) {
        return false;
    }
    Changed(card);
    return true;
}

bool TDocument::SetFlag(GForm* card, const std::string& line)
{
    if (!AddLine(card, line))
        return false;
    emit FlagChanged(card);
    return true;
}

bool TDocument::ReplaceDatasets(GForm* card, const std::vector<std::string>& lines)
{
    // The file refuses a list that changes nothing or that would take a
    // block's dataset away; then there is no step and no " *".
    if (!file_ || !card || !file_->ReplaceDatasets(card, lines))
        return false;
    // This commit gathers no change list, and the line index is rebuilt whole just below.
    history_.Commit(*file_, {}, CardNumber(card), group_);
    emit CellsChanged(nullptr, QRect());
    UpdateLines(nullptr);
    CheckModified();
    emit StateChanged();
    return true;
}

bool TDocument::Move(GForm* card, int dx, int dy)
{
    if (!file_ || !card)
        return false;
    // The cells before and after the move are joined, so both the old and the new places are
    // painted again.
    const QRect before = SelectedCells(card);
    // The card lays out again only the cells the objects left and took.
    if (!card->MoveSelected(dx, dy))
        return false;
    Commit(card);
    emit CellsChanged(card, before | SelectedCells(card));
    UpdateLines(card);
    CheckModified();
    emit StateChanged();
    return true;
}

bool TDocument::DeleteSelection(GForm* card, bool* flagKept)
{
    if (flagKept)
        *flagKept = false;
    if (!file_ || !card)
        return false;
    const QRect cells = SelectedCells(card);
    const bool removed = card->DeleteSelected();
    // This is reported even when nothing was removed: a flag still selected after the delete
    // stayed on the card.
    if (flagKept)
        *flagKept = card->FlagCommand && card->FlagCommand->IsSelected();
    if (!removed)
        return false;
    Changed(card, cells);
    return true;
}

void TDocument::Copy(GForm* card)
{
    if (card) {
        card->CopySelected();
        emit StateChanged();
    }
}

bool TDocument::Paste(GForm* card, int column, int row)
{
    if (!file_ || !card || !card->CopyBuffer)
        return false;
    // Whether anything was pasted is seen only from the object count.
    const std::size_t before = card->DetectLines.size() + card->Blocks.size();
    card->PasteAtCurrent(column, row);
    if (card->DetectLines.size() + card->Blocks.size() == before)
        return false;
    Changed(card);
    return true;
}

void TDocument::BeginReorder(GForm* card)
{
    sortCount_ = 0;
    reorderCard_ = card;
    if (!card)
        return;
    // Every block starts selected. Each click below gives a selected block the next ordinal and
    // unselects it.
    card->SelectAllBlocks();
    card->Rebuild();
    emit CellsChanged(card, QRect());
    emit SelectionChanged(card);
    emit StateChanged();
}

bool TDocument::ReorderClick(GForm* card, int column, int row)
{
    if (!card || card != reorderCard_)
        return false;
    if (GCommandF* block = card->BlockAt(column, row); block && block->IsSelected()) {
        block->Ordinal = sortCount_++;
        block->Unselect();
        card->Rebuild();
        emit CellsChanged(card, GridCells(block->GetGridRect()));
        emit SelectionChanged(card);
    }
    // Clicks on empty cells or on blocks already numbered only check the count. With 3 blocks, the
    // clicks give ordinals 0, 1 and 2, and the third click sorts the blocks and commits.
    if (card->CountOf('F') != sortCount_)
        return false;
    card->SortBlocks();
    sortCount_ = 0;
    reorderCard_ = nullptr;
    Changed(card);
    return true;
}

void TDocument::CancelReorder(GForm* card)
{
    // Whichever page is in front: the card being re-ordered is put back.
    if (reorderCard_)
        card = reorderCard_;
    reorderCard_ = nullptr;
    // A reorder that was only begun, or left half done, clears the selection and numbers the
    // blocks again. A finished reorder already has sortCount_ reset to 0.
    if (card && sortCount_ < card->CountOf('F')) {
        card->UnselectAllBlocks();
        card->NumberBlocks();
        card->Rebuild();
        emit CellsChanged(card, QRect());
        emit SelectionChanged(card);
    }
    sortCount_ = 0;
    emit StateChanged();
}

void TDocument::AfterHistory(const GHistory::Step* step, const std::vector<GHistory::Change>& changes)
{
    if (!step)
        return;
    bool relinked = false;
    for (const GHistory::Change& c : changes) {
        // Each change repaints its own cells, or its whole card, and updates its rows. A relink
        // anywhere then repaints every card once.
        relinked = relinked || c.Relinked;
        GForm* card = GHistory::CardAt(*file_, c.Card);
        // Only the cells the changed objects left and took are painted again.
        QRect cells;
        for (const GRect& r : c.Cells)
            cells |= GridCells(r);
        if (c.WholeCard)
            emit CellsChanged(card, QRect());
        else if (!cells.isNull())
            emit CellsChanged(card, cells);
        UpdateRows(card, c);
        if (c.Flag)
            emit FlagChanged(card);
    }
    if (relinked)
        emit CellsChanged(nullptr, QRect());
    // The page to show is the step's tab, or else its first part's card.
    emit HistoryMoved(GHistory::CardAt(*file_, step->Tab >= 0 ? step->Tab : step->Parts.front().Card));
    CheckModified();
    emit StateChanged();
}

bool TDocument::Undo()
{
    if (!file_ || !history_.CanUndo())
        return false;
    std::vector<GHistory::Change> changes;
    const GHistory::Step* step = history_.Undo(*file_, &changes);
    AfterHistory(step, changes);
    return true;
}

bool TDocument::Redo()
{
    if (!file_ || !history_.CanRedo())
        return false;
    std::vector<GHistory::Change> changes;
    const GHistory::Step* step = history_.Redo(*file_, &changes);
    AfterHistory(step, changes);
    return true;
}

void TDocument::BeginGroup(bool deferLines)
{
    // Each group gets a new non-zero id; 0 means no group is open.
    group_ = ++groupCounter_;
    deferLines_ = deferLines;
    deferredCard_ = nullptr;
    deferredAll_ = false;
}

void TDocument::EndGroup()
{
    group_ = 0;
    // Without deferral nothing is left to do. Otherwise the one line update that was held back is
    // made now.
    if (!deferLines_)
        return;
    deferLines_ = false;
    if (deferredAll_)
        UpdateLines(nullptr);
    else if (deferredCard_)
        UpdateLines(deferredCard_);
    deferredCard_ = nullptr;
    deferredAll_ = false;
}

void TDocument::ClickAt(GForm* card, int column, int row, bool toggle)
{
    if (!card)
        return;
    // The cells selected before and after the click are joined, so that what was deselected is
    // painted again too.
    QRect cells = SelectedCells(card);
    if (toggle) {
        card->ToggleAt(column, row);
    } else {
        card->UnselectAll();
        card->SelectAt(column, row);
    }
    cells |= SelectedCells(card);
    // The flag marks only the clicked cell.
    cells |= QRect(column, row, 1, 1);
    emit CellsChanged(card, cells);
    emit SelectionChanged(card);
    emit StateChanged();
}

void TDocument::UnselectAll(GForm* card)
{
    if (!card)
        return;
    const QRect cells = SelectedCells(card);
    card->UnselectAll();
    emit CellsChanged(card, cells);
    emit SelectionChanged(card);
    emit StateChanged();
}

void TDocument::SelectObjects(GForm* card, const std::vector<GCommand*>& objects)
{
    if (!card)
        return;
    // The old selection's cells are kept, so that it is cleared on screen as well.
    QRect cells = SelectedCells(card);
    card->UnselectAll();
    for (GCommand* o : objects)
        card->SelectObject(o);
    cells |= SelectedCells(card);
    emit CellsChanged(card, cells);
    emit SelectionChanged(card);
    emit StateChanged();
}
