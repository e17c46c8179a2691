// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/PageControl.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTabBar>
#include <QVBoxLayout>

// All three children start hidden, and one TCardView is shared by every page: switching pages
// swaps the card it shows rather than the widget. SetPages decides whether the tab bar or the list
// is used.
TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent), bar_(new QTabBar(this)), list_(new QListView(this)),
      listModel_(new QStringListModel(this)), view_(new TCardView(nullptr, this))
{
    bar_->setObjectName(QStringLiteral("PageTabs"));
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setFocusPolicy(Qt::TabFocus);
    bar_->hide();

    list_->setObjectName(QStringLiteral("PageList"));
    list_->setModel(listModel_);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFixedWidth(96);
    list_->setAccessibleName(QStringLiteral("格式"));
    list_->hide();
    bar_->setAccessibleName(QStringLiteral("格式"));

    view_->hide();

    auto* below = new QHBoxLayout;
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(2);
    below->addWidget(list_);
    below->addWidget(view_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addLayout(below, 1);

    // Each selector reaches Show only while it is the active one. Changes made from code are
    // signal-blocked, so only user clicks arrive here.
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        if (!listed_)
            Show(index);
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& index) {
            if (listed_ && index.isValid())
                Show(index.row());
        });
}

// Clear runs first, so tabs, list rows and remembered places of the old cards are dropped. If a
// card appears twice, pageOf_ keeps its last index.
void TPageControl::SetPages(const std::vector<GForm*>& cards, const QStringList& captions)
{
    Clear();
    cards_ = cards;
    captions_ = captions;
    visible_.assign(cards_.size(), true);
    pageOf_.reserve(static_cast<qsizetype>(cards_.size()));
    for (std::size_t i = 0; i < cards_.size(); ++i)
        pageOf_.insert(cards_[i], static_cast<int>(i));
    // Above MaxTabs pages the captions go into the side list instead of tabs.
    listed_ = count() > MaxTabs;
    {
        // Adding the first tab makes QTabBar emit currentChanged(0). With the signals blocked, no
        // page is shown until setCurrentIndex is called, and the view stays hidden.
        const QSignalBlocker blockBar(bar_);
        const QSignalBlocker blockList(list_->selectionModel());
        if (listed_) {
            listModel_->setStringList(captions_);
        } else {
            for (const QString& caption : captions_)
                bar_->addTab(caption);
        }
    }
    bar_->setVisible(!listed_ && count() > 0);
    list_->setVisible(listed_);
}

void TPageControl::Clear()
{
    // Setting current_ to -1 lets the next Show of any index, including 0, pass its "already
    // current" check.
    current_ = -1;
    view_->SetCaption(QString());
    view_->SetCard(nullptr);
    view_->hide();
    {
        const QSignalBlocker blockBar(bar_);
        const QSignalBlocker blockList(list_->selectionModel());
        // From the last tab back: removing the first would shift all the others each time.
        for (int i = bar_->count() - 1; i >= 0; --i)
            bar_->removeTab(i);
        listModel_->setStringList({});
    }
    bar_->hide();
    list_->hide();
    cards_.clear();
    captions_.clear();
    visible_.clear();
    pageOf_.clear();
    // Forgetting the places means a card shown again after SetPages starts at 100 % and top left.
    places_.clear();
    listed_ = false;
}

// Unchanged text or a bad index does nothing. The current page's new caption also becomes the
// view's accessible name.
void TPageControl::setTabText(int index, const QString& text)
{
    if (index < 0 || index >= count() || captions_[index] == text)
        return;
    captions_[index] = text;
    if (index == current_)
        view_->SetCaption(text);
    if (listed_)
        listModel_->setData(listModel_->index(index), text);
    else
        bar_->setTabText(index, text);
}

bool TPageControl::isTabVisible(int index) const
{
    return index >= 0 && index < count() && visible_[static_cast<std::size_t>(index)];
}

void TPageControl::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= count())
        return;
    visible_[static_cast<std::size_t>(index)] = visible;
    // Any currentChanged the bar emits while a tab is hidden is blocked, so the shown card does
    // not switch here.
    const QSignalBlocker blockBar(bar_);
    if (listed_)
        list_->setRowHidden(index, !visible);
    else
        bar_->setTabVisible(index, visible);
}

// The selector is moved silently and Show is called once directly, so a card is not shown twice
// for one change.
void TPageControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == current_)
        return;
    {
        const QSignalBlocker blockBar(bar_);
        const QSignalBlocker blockList(list_->selectionModel());
        if (listed_) {
            const QModelIndex row = listModel_->index(index);
            list_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
            list_->scrollTo(row);
        } else {
            bar_->setCurrentIndex(index);
        }
    }
    Show(index);
}

GForm* TPageControl::CardAt(int index) const
{
    return index >= 0 && index < count() ? cards_[static_cast<std::size_t>(index)] : nullptr;
}

void TPageControl::Show(int index)
{
    if (index < 0 || index >= count() || index == current_)
        return;
    // The outgoing card's zoom, scroll and focused cell are saved under its card. Switching from
    // page 2 to page 0 and back to 2 restores page 2 where it was left.
    if (GForm* before = CardAt(current_))
        places_.insert(before, view_->Place());
    current_ = index;
    GForm* card = cards_[static_cast<std::size_t>(index)];
    // A card shown for the first time starts at its top left, at 100 %.
    view_->SetCaption(captions_.value(index));
    view_->SetCard(card, places_.value(card));
    view_->show();
    emit currentChanged(index);
}
