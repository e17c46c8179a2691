// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's pages: one page per format, and one card view that shows the
// card of the page in front. A file of up to MaxTabs formats shows them as the
// tabs users know; beyond that they are listed beside the card, because the
// tab bar lays out every tab again for each one added, so opening a file of
// thousands of formats would take time growing with their square. Both keep
// the same captions and the same page numbers (the common format is page 0
// whenever the file has one). The view keeps each card's zoom, scroll and
// focused cell while other cards are shown.
#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "ui/card/CardView.h"

class GForm;
class QListView;
class QStringListModel;
class QTabBar;

class TPageControl : public QWidget {
    Q_OBJECT
public:
    // More formats than this are listed beside the card instead of tabbed.
    static constexpr int MaxTabs = 64;

    explicit TPageControl(QWidget* parent = nullptr);

    // One page per card, with its caption; no page is in front until
    // setCurrentIndex, and no signal is sent meanwhile.
    void SetPages(const std::vector<GForm*>& cards, const QStringList& captions);
    // No pages; the view shows nothing.
    void Clear();

    // Named as on a tab widget, for the pages either way they are shown.
    int count() const { return static_cast<int>(cards_.size()); }
    QString tabText(int index) const { return captions_.value(index); }
    void setTabText(int index, const QString& text);
    bool isTabVisible(int index) const;
    void setTabVisible(int index, bool visible);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);

    GForm* CardAt(int index) const;
    // The page of `card`, or -1.
    int PageOf(const GForm* card) const { return pageOf_.value(card, -1); }
    // The one card view; it shows the card of the page in front.
    TCardView* View() const { return view_; }
    // True while the formats are listed rather than tabbed.
    bool Listed() const { return listed_; }
    QTabBar* Bar() const { return bar_; }
    QListView* List() const { return list_; }

signals:
    void currentChanged(int index);

private:
    void Show(int index); // the user or the window picked page `index`

    QTabBar* bar_;
    QListView* list_;
    QStringListModel* listModel_;
    TCardView* view_;
    std::vector<GForm*> cards_;
    QStringList captions_;
    std::vector<bool> visible_;
    QHash<const GForm*, int> pageOf_;
    QHash<const GForm*, TCardView::TPlace> places_; // of cards shown before
    int current_ = -1;
    bool listed_ = false;
};
