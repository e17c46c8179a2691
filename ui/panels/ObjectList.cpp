// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/panels/ObjectList.h"
#include "ui/panels/Spoken.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QScopedValueRollback>
#include <algorithm>
#include <iterator>

#include "ui/document/Codec.h"
#include "ui/document/Document.h"

TObjectListModel::TObjectListModel(TDocument* document, QObject* parent)
    : QAbstractListModel(parent), doc_(document)
{
}

int TObjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count_;
}

QVariant TObjectListModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::AccessibleTextRole) || !index.isValid()
        || index.row() >= doc_->Lines().Count())
        return QVariant();
    const GLine& line = doc_->Lines().At(index.row());
    // Shown as the file has it; said in words, as 试读 says its blocks.
    if (role == Qt::AccessibleTextRole)
        return SpokenLine(line.Card, line.Object, line.Text);
    return codec::FromAnsi(line.Text);
}

void TObjectListModel::LinesChanged(GForm* card, int first, int before, int after)
{
    if (!card) {
        beginResetModel();
        count_ = doc_->Lines().Count();
        endResetModel();
        return;
    }
    if (before == after) {
        if (after > 0)
            emit dataChanged(index(first), index(first + after - 1));
        return;
    }
    if (before > 0) {
        beginRemoveRows(QModelIndex(), first, first + before - 1);
        count_ -= before;
        endRemoveRows();
    }
    if (after > 0) {
        beginInsertRows(QModelIndex(), first, first + after - 1);
        count_ += after;
        endInsertRows();
    }
}

TObjectList::TObjectList(TDocument* document, QListView* view, QObject* parent)
    : QObject(parent), doc_(document), view_(view), model_(new TObjectListModel(document, this))
{
    view_->setModel(model_);
    connect(doc_, &TDocument::LinesChanged, this, [this](GForm* card, int first, int before, int after) {
        const QScopedValueRollback<bool> guard(syncing_, true);
        view_->setUpdatesEnabled(false);
        model_->LinesChanged(card, first, before, after);
        if (card)
            ShowSelection(card);
        else
            ShowAllSelections();
        view_->setUpdatesEnabled(true);
    });
    connect(doc_, &TDocument::SelectionChanged, this, [this](GForm* card) {
        const QScopedValueRollback<bool> guard(syncing_, true);
        ShowSelection(card);
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!syncing_)
            UserSelected();
    });
}

QStringList TObjectList::Items() const
{
    QStringList items;
    for (int i = 0; i < model_->rowCount(); ++i)
        items << model_->data(model_->index(i)).toString();
    return items;
}

void TObjectList::FollowCard(GForm* card)
{
    const GLineIndex& lines = doc_->Lines();
    const int first = lines.FirstRow(card), n = lines.RowCount(card);
    if (!card || n <= 0)
        return;
    const int current = view_->currentIndex().row();
    if (current >= first && current < first + n)
        return;
    const QScopedValueRollback<bool> guard(syncing_, true);
    const QModelIndex top = model_->index(first);
    view_->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
    view_->scrollTo(top, QAbstractItemView::PositionAtTop);
}

void TObjectList::ShowSelection(GForm* card)
{
    const GLineIndex& lines = doc_->Lines();
    const int first = lines.FirstRow(card), n = lines.RowCount(card);
    if (!card || n == 0)
        return;
    // Only rows whose state differs are touched: deselecting the card's whole
    // range would make the list work through every row of a crowded card on
    // each click.
    QItemSelectionModel* sel = view_->selectionModel();
    const std::vector<int> want = lines.SelectedRows(card);
    std::vector<int> have;
    for (const QItemSelectionRange& r : sel->selection()) {
        const int top = std::max(r.top(), first), bottom = std::min(r.bottom(), first + n - 1);
        for (int row = top; row <= bottom; ++row)
            have.push_back(row);
    }
    std::sort(have.begin(), have.end());
    have.erase(std::unique(have.begin(), have.end()), have.end());
    std::vector<int> off, on;
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(off));
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(on));
    auto rows = [this](const std::vector<int>& list) {
        QItemSelection s;
        for (int row : list)
            s.select(model_->index(row), model_->index(row));
        return s;
    };
    if (!off.empty())
        sel->select(rows(off), QItemSelectionModel::Deselect);
    if (!on.empty())
        sel->select(rows(on), QItemSelectionModel::Select);
}

void TObjectList::UserSelected()
{
    const QModelIndex focus = view_->currentIndex();
    const GLineIndex& lines = doc_->Lines();
    if (!focus.isValid() || focus.row() >= lines.Count())
        return;
    const QScopedValueRollback<bool> guard(syncing_, true);
    // The file-level rows (B, E, X) are no objects of any card: a click there
    // selects nothing and unselects nothing. They sit above the common
    // format's lines, so its page comes forward when there is one.
    GForm* card = lines.CardAt(focus.row());
    if (!card) {
        if (GForm* common = doc_->File() ? doc_->File()->CommonForm.get() : nullptr)
            emit CardPicked(common);
        ShowAllSelections();
        return;
    }
    emit CardPicked(card);
    const int first = lines.FirstRow(card), n = lines.RowCount(card);
    const QItemSelectionModel* sel = view_->selectionModel();
    std::vector<GCommand*> objects;
    for (int i = first; i < first + n; ++i)
        if (sel->isSelected(model_->index(i)))
            if (GCommand* o = lines.At(i).Object)
                objects.push_back(o);
    doc_->SelectObjects(card, objects);
    // A plain click takes the highlight off every other row, but the other
    // cards keep their selections: the list shows them again, so that what
    // it shows is what 删除 and 复制 act on once their page is in front.
    ShowAllSelections();
}

void TObjectList::ShowAllSelections()
{
    // Rows that stand for nothing selectable (file-level lines) keep no highlight either.
    QItemSelectionModel* sel = view_->selectionModel();
    QItemSelection loose;
    for (const QModelIndex& i : sel->selectedIndexes())
        if (i.row() < doc_->Lines().Count() && !doc_->Lines().CardAt(i.row()))
            loose.select(i, i);
    if (!loose.isEmpty())
        sel->select(loose, QItemSelectionModel::Deselect);
    for (GForm* c : doc_->Cards())
        ShowSelection(c);
}
