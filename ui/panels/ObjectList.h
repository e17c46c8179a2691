// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The object list: every line a save would write, one row each, beside the
// cards. Rows come from the document's line index, and only the rows of the
// card that changed are refreshed. Selection follows the document both ways:
// selecting on a card selects its rows; selecting rows selects their objects
// on their card, which the list finds by each card's range of rows. Every
// card keeps its own selection, and the list always shows all of them.
#pragma once

#include <QAbstractListModel>
#include <vector>

class GCommand;
class GForm;
class QListView;
class TDocument;

class TObjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TObjectListModel(TDocument* document, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The rows of `card` (or all) changed, as the document reports.
    void LinesChanged(GForm* card, int first, int before, int after);

private:
    TDocument* doc_;
    int count_ = 0;
};

class TObjectList : public QObject {
    Q_OBJECT
public:
    TObjectList(TDocument* document, QListView* view, QObject* parent = nullptr);
    TObjectListModel* Model() const { return model_; }
    // The texts the list shows, top to bottom.
    QStringList Items() const;
    // Another card came forward, from a tab, the list of formats, a panel or
    // the list itself: unless the list's current row is already one of its
    // lines, the card's first line becomes current and comes into sight at
    // the top. What is selected stays as it is.
    void FollowCard(GForm* card);

signals:
    // The user picked rows of this card: its page should come forward.
    void CardPicked(GForm* card);

private:
    void ShowSelection(GForm* card);
    void ShowAllSelections();
    void UserSelected();

    TDocument* doc_;
    QListView* view_;
    TObjectListModel* model_;
    bool syncing_ = false; // the list is being set from the document, not by the user
};
