// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/panels/ProblemPanel.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/document/Document.h"
#include "ui/card/Pages.h"
#include "model/Formfile.h"
#include "model/Problems.h"

namespace {

// A refused line is shown with what it held, cut short: the reason is the
// point, the bytes only help to find it.
QString LineShown(const std::string& bytes)
{
    constexpr int kMax = 40;
    QString text = codec::FromAnsi(bytes).simplified();
    if (text.size() > kMax)
        text = text.left(kMax) + QStringLiteral("…");
    return text;
}

} // namespace

// The entries, one row each: the lines refused at opening, then the file's own
// problems, then each card's in the order of the object list. A card's rows
// are replaced when the card is searched again; the words of a row are made
// when the row is shown, since the rows the objects are on move with every
// edit above them.
class TProblemModel : public QAbstractListModel {
public:
    TProblemModel(TDocument* doc, TPages* pages, QObject* parent)
        : QAbstractListModel(parent), doc_(doc), pages_(pages)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Total() + ScanCount() + (Empty() ? 1 : 0);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= Total() + ScanCount())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        if (const TScanEntry* e = ScanAt(index.row())) {
            const bool note = e->Severity == GSeverity::Note;
            switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return ScanText(*e);
            case Qt::DecorationRole:
                return note ? noteIcon_ : scanIcon_;
            case Qt::ForegroundRole:
                return note ? QVariant(noteColour_) : QVariant();
            default:
                return QVariant();
            }
        }
        if (index.row() >= Total())
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("没有发现问题")) : QVariant();
        const GFinding* f = At(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Text(index.row());
        case Qt::DecorationRole:
            return f->Severity == GSeverity::Note ? noteIcon_ : problemIcon_;
        case Qt::ForegroundRole:
            return f->Severity == GSeverity::Note ? QVariant(noteColour_) : QVariant();
        default:
            return QVariant();
        }
    }

    // The entries of the check against the scan: after the file's own, card
    // by card in the order they were given.
    int ScanCount() const { return static_cast<int>(scan_.size()); }
    const TScanEntry* ScanAt(int row) const
    {
        const int i = row - Total();
        return i >= 0 && i < ScanCount() ? &scan_[static_cast<std::size_t>(i)] : nullptr;
    }
    QString ScanText(const TScanEntry& e) const
    {
        QString text = e.Text;
        if (e.Severity == GSeverity::Note)
            text = QStringLiteral("注意：") + text;
        return pages_->Caption(e.Card) + QStringLiteral(" 对照底图：") + text;
    }
    void SetScan(const GForm* card, std::vector<TScanEntry> rows)
    {
        const bool emptyBefore = Empty();
        auto first = std::find_if(scan_.begin(), scan_.end(), [&](const TScanEntry& e) { return e.Card == card; });
        auto last = std::find_if(first, scan_.end(), [&](const TScanEntry& e) { return e.Card != card; });
        const int at = static_cast<int>(first - scan_.begin());
        if (first != last) {
            beginRemoveRows(QModelIndex(), Total() + at, Total() + at + static_cast<int>(last - first) - 1);
            scan_.erase(first, last);
            endRemoveRows();
        }
        if (!rows.empty()) {
            beginInsertRows(QModelIndex(), Total() + at, Total() + at + static_cast<int>(rows.size()) - 1);
            scan_.insert(scan_.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            endInsertRows();
        }
        ShowEmpty(emptyBefore);
    }
    // The line that says nothing is wrong comes or goes.
    void ShowEmpty(bool emptyBefore)
    {
        const bool emptyNow = open_ && Total() == 0 && scan_.empty();
        const int end = Total() + ScanCount();
        if (emptyBefore && !emptyNow) {
            beginRemoveRows(QModelIndex(), end, end);
            shownEmpty_ = false;
            endRemoveRows();
        } else if (!emptyBefore && emptyNow) {
            beginInsertRows(QModelIndex(), end, end);
            shownEmpty_ = true;
            endInsertRows();
        }
    }

    void SetScanIcon(const QIcon& icon) { scanIcon_ = icon; }
    void SetLook(const QIcon& problem, const QIcon& note, const QColor& noteColour)
    {
        problemIcon_ = problem;
        noteIcon_ = note;
        noteColour_ = noteColour;
    }

    // A change is on its way: until it is taken in, rows show what they said.
    void Hold() { held_ = true; }
    bool Held() const { return held_; }

    // Everything found again (a file opened), or nothing (closed).
    void ScanAll(const GFormFile* file)
    {
        beginResetModel();
        segments_.clear();
        segmentOf_.clear();
        if (file) {
            cache_.Scan(*file);
            segments_.resize(2 + cache_.CardCount());
            for (std::size_t i = 0; i < cache_.CardCount(); ++i) {
                segments_[2 + i].Card = cache_.CardAt(i);
                segmentOf_.emplace(segments_[2 + i].Card, 2 + i);
            }
            for (std::size_t s = 0; s < segments_.size(); ++s)
                Fill(segments_[s], s);
        } else {
            cache_.Clear();
            scan_.clear();
        }
        open_ = file != nullptr;
        Restart(0);
        ++words_;
        held_ = false;
        endResetModel();
    }

    // After a step: the touched cards and the checks across cards.
    void Update(const GFormFile& file, const std::vector<const GForm*>& touched, bool refusedGone)
    {
        const bool emptyBefore = Empty();
        if (refusedGone && !cache_.Refused().empty()) {
            cache_.ForgetRefused();
            Replace(0);
        }
        if (!touched.empty()) {
            const std::vector<GForm*> cards = file.Cards();
            bool same = cards.size() == cache_.CardCount();
            for (std::size_t i = 0; same && i < cards.size(); ++i)
                same = cards[i] == cache_.CardAt(i);
            const std::vector<const GForm*> changed = cache_.Rescan(file, touched);
            if (!same) {
                // Formats came or went: every row anew, the refused lines as they were.
                beginResetModel();
                segments_.assign(2 + cache_.CardCount(), Segment());
                segmentOf_.clear();
                for (std::size_t i = 0; i < cache_.CardCount(); ++i) {
                    segments_[2 + i].Card = cache_.CardAt(i);
                    segmentOf_.emplace(segments_[2 + i].Card, 2 + i);
                }
                for (std::size_t s = 0; s < segments_.size(); ++s)
                    Fill(segments_[s], s);
                // The check against the scan of a format that is gone goes with it.
                scan_.erase(std::remove_if(scan_.begin(), scan_.end(),
                                [this](const TScanEntry& e) { return !segmentOf_.count(e.Card); }),
                    scan_.end());
                Restart(0);
                held_ = false;
                ++words_;
                endResetModel();
                return;
            }
            for (const GForm* card : changed)
                Replace(card ? segmentOf_.at(card) : 1);
        }
        held_ = false;
        ShowEmpty(emptyBefore);
        // Rows below an edit moved: every shown entry is worded again.
        ++words_;
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole, Qt::ToolTipRole});
    }

    int Total() const { return starts_.empty() ? 0 : starts_.back(); }
    const GFinding* At(int row) const
    {
        const auto [s, i] = Locate(row);
        return Finding(segments_[s], s, segments_[s].Order[static_cast<std::size_t>(i)]);
    }

private:
    struct Segment {
        const GForm* Card = nullptr;
        std::vector<int> Order; // the findings by line
        mutable std::vector<QString> Words;
        mutable std::vector<unsigned> WordsOf; // the wording round each text is from
    };

    bool Empty() const { return open_ && shownEmpty_; }

    // The findings of segment `s`: 0 the refused lines, 1 the file's own, then cards.
    const GFinding* Finding(const Segment& seg, std::size_t s, int i) const
    {
        if (s == 0)
            return &cache_.Refused()[static_cast<std::size_t>(i)];
        if (s == 1)
            return &cache_.FileLevel()[static_cast<std::size_t>(i)];
        return cache_.Of(seg.Card)[static_cast<std::size_t>(i)];
    }
    int Count(const Segment& seg, std::size_t s) const
    {
        if (s == 0)
            return static_cast<int>(cache_.Refused().size());
        if (s == 1)
            return static_cast<int>(cache_.FileLevel().size());
        return static_cast<int>(cache_.Of(seg.Card).size());
    }

    // Objects are named by the row the object list shows them on now, which
    // follows every edit; an unread flag line by its own row.
    int RowOf(const GCommand& o) const
    {
        return doc_->Lines().RowOf(&o) + 1;
    }
    int LineOf(const GFinding& f) const
    {
        if (f.AtUnreadFlag && f.Card && f.Kind != GProblemKind::RefusedLine) {
            const GLineIndex& rows = doc_->Lines();
            return rows.RowCount(f.Card) > 0 ? rows.FirstRow(f.Card) + 1 : f.FixedLine;
        }
        return FindingLine(f, [this](const GCommand& o) { return RowOf(o); });
    }

    void Fill(Segment& seg, std::size_t s)
    {
        const int n = Count(seg, s);
        std::vector<std::pair<int, int>> byLine; // line (0 last), finding
        byLine.reserve(static_cast<std::size_t>(n));
        if (s == 0) {
            for (int i = 0; i < n; ++i)
                byLine.emplace_back(0, i);
        } else if (s == 1) {
            for (int i = 0; i < n; ++i)
                byLine.emplace_back(LineOf(*Finding(seg, s, i)), i);
        } else {
            const std::vector<const GFinding*> found = cache_.Of(seg.Card);
            for (int i = 0; i < n; ++i)
                byLine.emplace_back(LineOf(*found[static_cast<std::size_t>(i)]), i);
        }
        for (auto& [line, i] : byLine)
            if (line <= 0)
                line = INT_MAX;
        std::stable_sort(byLine.begin(), byLine.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        seg.Order.clear();
        for (const auto& [line, i] : byLine)
            seg.Order.push_back(i);
        seg.Words.assign(seg.Order.size(), QString());
        seg.WordsOf.assign(seg.Order.size(), 0);
    }

    // First rows of the segments from `from` on, after one changed its size.
    void Restart(std::size_t from)
    {
        starts_.resize(segments_.size() + 1);
        if (from == 0)
            starts_[0] = 0;
        for (std::size_t s = from; s < segments_.size(); ++s)
            starts_[s + 1] = starts_[s] + static_cast<int>(segments_[s].Order.size());
        shownEmpty_ = open_ && Total() == 0 && scan_.empty();
    }

    // Replaces the rows of segment `s` by what the cache holds now.
    void Replace(std::size_t s)
    {
        Segment& seg = segments_[s];
        const int first = starts_[s];
        const bool wasEmpty = shownEmpty_;
        if (!seg.Order.empty()) {
            beginRemoveRows(QModelIndex(), first, first + static_cast<int>(seg.Order.size()) - 1);
            seg.Order.clear();
            seg.Words.clear();
            seg.WordsOf.clear();
            Restart(s);
            shownEmpty_ = wasEmpty; // the line that says so follows at the end
            endRemoveRows();
        }
        Segment fresh;
        fresh.Card = seg.Card;
        Fill(fresh, s);
        if (!fresh.Order.empty()) {
            beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.Order.size()) - 1);
            seg = std::move(fresh);
            Restart(s);
            shownEmpty_ = wasEmpty;
            endInsertRows();
        }
    }

    std::pair<std::size_t, int> Locate(int row) const
    {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
        const std::size_t s = static_cast<std::size_t>(it - starts_.begin()) - 1;
        return {s, row - starts_[s]};
    }

    QString Text(int row) const
    {
        const auto [s, i] = Locate(row);
        const Segment& seg = segments_[s];
        const std::size_t k = static_cast<std::size_t>(i);
        // While a change is on its way the objects may be gone: keep the old words.
        if (held_ || seg.WordsOf[k] == words_)
            return seg.Words[k];
        const GFinding& f = *Finding(seg, s, seg.Order[k]);
        const bool refused = f.Kind == GProblemKind::RefusedLine;
        const int line = LineOf(f);
        QString where;
        if (f.Card)
            where = pages_->Caption(f.Card);
        else if (!refused)
            where = QStringLiteral("文件");
        if (line > 0)
            where += (where.isEmpty() ? QString() : QStringLiteral(" "))
                + (refused ? QStringLiteral("打开时第 %1 行") : QStringLiteral("第 %1 行")).arg(line);
        QString text = QString::fromStdString(
            FindingText(f, [this](const GCommand& o) { return RowOf(o); }));
        if (refused && !f.Bytes.empty())
            text += QStringLiteral("：") + LineShown(f.Bytes);
        if (f.Severity == GSeverity::Note)
            text = QStringLiteral("注意：") + text;
        if (!where.isEmpty())
            text = where + QStringLiteral("：") + text;
        seg.Words[k] = text;
        seg.WordsOf[k] = words_;
        return text;
    }

    TDocument* doc_;
    TPages* pages_;
    GProblemCache cache_;
    std::vector<Segment> segments_;
    std::unordered_map<const GForm*, std::size_t> segmentOf_;
    std::vector<int> starts_;
    bool open_ = false;
    bool shownEmpty_ = false;
    bool held_ = false;
    unsigned words_ = 1;
    QIcon problemIcon_, noteIcon_, scanIcon_;
    std::vector<TScanEntry> scan_;
    QColor noteColour_;
};

TProblemPanel::TProblemPanel(TDocument* doc, TPages* pages, QWidget* parent)
    : QDockWidget(QStringLiteral("问题"), parent), doc_(doc), pages_(pages), timer_(new QTimer(this)),
      model_(new TProblemModel(doc, pages, this))
{
    setObjectName(QStringLiteral("ProblemPanel"));
    // It lives under the object list, where it stays.
    setFeatures(QDockWidget::NoDockWidgetFeatures);

    model_->SetScanIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    model_->SetLook(style()->standardIcon(QStyle::SP_MessageBoxWarning),
        style()->standardIcon(QStyle::SP_MessageBoxInformation),
        palette().color(QPalette::Disabled, QPalette::WindowText));

    // One line per entry, all of one height, so thousands of entries cost
    // only the rows in sight; the whole text is the tooltip.
    List = new QListView(this);
    List->setObjectName(QStringLiteral("ProblemList"));
    List->setAccessibleName(QStringLiteral("问题"));
    List->setModel(model_);
    List->setUniformItemSizes(true);
    List->setWordWrap(false);
    List->setTextElideMode(Qt::ElideRight);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->viewport()->installEventFilter(this);
    setWidget(List);

    // A change (an edit, undo, a drag's end) reaches here as several signals;
    // the list takes them in once, after they are all delivered.
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &TProblemPanel::Refresh);

    connect(doc, &TDocument::Opened, this, [this] {
        pendingAll_ = true;
        refusedGone_ = false;
        touched_.clear();
        model_->Hold();
        // The window shows the card first; the search waits for the list's
        // first paint, also when the file is opened before the window comes up
        // (from the command line): the list is then shown with the window.
        afterPaint_ = List->isVisibleTo(window());
        if (!afterPaint_)
            Schedule();
        else
            List->viewport()->update();
    });
    connect(doc, &TDocument::Closed, this, [this] {
        // The cards go now: the list lets go of them at once.
        timer_->stop();
        afterPaint_ = false;
        pendingAll_ = refusedGone_ = false;
        touched_.clear();
        model_->ScanAll(nullptr);
    });
    connect(doc, &TDocument::LinesChanged, this,
        [this](GForm* card, int, int, int) { Touched(card); });
    connect(doc, &TDocument::FlagChanged, this, &TProblemPanel::Touched);
    connect(doc, &TDocument::HistoryMoved, this, &TProblemPanel::Touched);
    connect(doc, &TDocument::Saved, this, [this] {
        refusedGone_ = true;
        Schedule();
    });
    connect(List, &QListView::clicked, this, &TProblemPanel::Clicked);
    connect(List, &QListView::activated, this, &TProblemPanel::Clicked);
}

TProblemPanel::~TProblemPanel() = default;

void TProblemPanel::SetScanEntries(const GForm* card, std::vector<TScanEntry> entries)
{
    model_->SetScan(card, std::move(entries));
}

void TProblemPanel::Touched(GForm* card)
{
    if (!doc_->IsOpen())
        return;
    if (!card)
        pendingAll_ = true;
    else
        touched_.push_back(card);
    model_->Hold();
    Schedule();
}

void TProblemPanel::Schedule()
{
    if (!afterPaint_)
        timer_->start();
}

bool TProblemPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (afterPaint_ && watched == List->viewport() && event->type() == QEvent::Paint) {
        afterPaint_ = false;
        timer_->start(); // from the event loop, once this paint is done
    }
    return QDockWidget::eventFilter(watched, event);
}

QStringList TProblemPanel::Items()
{
    if (timer_->isActive() || afterPaint_ || model_->Held())
        Refresh();
    QStringList items;
    for (int i = 0; i < model_->Total() + model_->ScanCount(); ++i)
        items << model_->index(i).data().toString();
    return items;
}

void TProblemPanel::Refresh()
{
    timer_->stop();
    afterPaint_ = false;
    std::vector<const GForm*> touched = std::move(touched_);
    const bool all = pendingAll_, refusedGone = refusedGone_;
    touched_.clear();
    pendingAll_ = refusedGone_ = false;
    const GFormFile* file = doc_->File();
    if (!file) {
        model_->ScanAll(nullptr);
        return;
    }
    if (all || model_->rowCount() == 0) {
        // A save has already cleared the file's refused lines.
        model_->ScanAll(file);
        return;
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    model_->Update(*file, touched, refusedGone);
}

void TProblemPanel::Clicked(const QModelIndex& index)
{
    Go(index.row());
}

void TProblemPanel::Go(int row)
{
    // A change not yet taken in may have replaced the objects an entry points
    // at (undo puts a card's objects back as new ones): take it in first; the
    // click then meets a list that may no longer hold what was clicked.
    if (timer_->isActive() || afterPaint_ || model_->Held()) {
        Refresh();
        return;
    }
    if (const TScanEntry* e = model_->ScanAt(row)) {
        GForm* card = e->Card;
        pages_->ShowCard(card);
        if (e->Object)
            doc_->SelectObjects(card, {e->Object});
        if (TCardView* view = pages_->View(); view && view->Card() == card && e->Column > 0)
            view->EnsureVisible(e->Column, e->Row);
        return;
    }
    if (row < 0 || row >= model_->Total())
        return;
    const GFinding* f = model_->At(row);
    std::vector<GCommand*> objects;
    for (GCommand* o : f->Objects)
        if (o)
            objects.push_back(o);
    GForm* card = f->Card;
    if (!card || objects.empty())
        return;
    pages_->ShowCard(card);
    // Two formats with the same letter: each flag is on its own card, and a
    // card selects only its own objects.
    doc_->SelectObjects(card, objects);
    if (TCardView* view = pages_->View(); view && view->Card() == card) {
        const GRect r = objects.front()->GetGridRect();
        view->EnsureVisible(std::max(1, r.Left), std::max(1, r.Top));
    }
}
