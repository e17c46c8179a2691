#include "ProblemPanel.h"

#include <QApplication>
#include <QListWidget>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "CardView.h"
#include "Codec.h"
#include "Document.h"
#include "Pages.h"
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

TProblemPanel::TProblemPanel(TDocument* doc, TPages* pages, QWidget* parent)
    : QDockWidget(QStringLiteral("问题"), parent), doc_(doc), pages_(pages),
      timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("ProblemPanel"));
    // It lives under the object list, where it stays.
    setFeatures(QDockWidget::NoDockWidgetFeatures);

    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("ProblemList"));
    List->setWordWrap(true);
    List->setTextElideMode(Qt::ElideNone);
    List->setResizeMode(QListView::Adjust);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWidget(List);

    // A change (an edit, undo, a drag's end) reaches here as several signals;
    // the list is found again once, after they are all delivered.
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &TProblemPanel::Refresh);

    connect(doc, &TDocument::Opened, this, &TProblemPanel::Schedule);
    connect(doc, &TDocument::Closed, this, &TProblemPanel::Schedule);
    connect(doc, &TDocument::LinesChanged, this, &TProblemPanel::Schedule);
    connect(doc, &TDocument::FlagChanged, this, &TProblemPanel::Schedule);
    connect(doc, &TDocument::Saved, this, &TProblemPanel::Schedule);
    connect(List, &QListWidget::itemClicked, this, &TProblemPanel::Clicked);
    connect(List, &QListWidget::itemActivated, this, &TProblemPanel::Clicked);
}

void TProblemPanel::Schedule()
{
    timer_->start();
}

QStringList TProblemPanel::Items() const
{
    QStringList items;
    for (int i = 0; i < static_cast<int>(entries_.size()) && i < List->count(); ++i)
        items << List->item(i)->text();
    return items;
}

void TProblemPanel::Refresh()
{
    timer_->stop();
    List->clear();
    entries_.clear();
    const GFormFile* file = doc_->File();
    if (!file)
        return;

    const QIcon problemIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon noteIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    const QColor noteColour = palette().color(QPalette::Disabled, QPalette::WindowText);
    // Objects are named by the row the object list shows them on now, which
    // follows every edit; a refused line is in no row, only in the file as
    // it was opened, and comes first.
    const GLineIndex& rows = doc_->Lines();
    std::vector<GProblem> problems = FindProblems(*file, [&rows](const GCommand& o) {
        const int row = rows.RowOf(&o);
        return row < 0 ? 0 : row + 1;
    });
    std::stable_partition(problems.begin(), problems.end(),
        [](const GProblem& p) { return p.Kind == GProblemKind::RefusedLine; });
    for (const GProblem& p : problems) {
        const bool refused = p.Kind == GProblemKind::RefusedLine;
        QString where;
        if (p.Card)
            where = pages_->Caption(p.Card);
        else if (!refused)
            where = QStringLiteral("文件");
        if (p.Line > 0)
            where += (where.isEmpty() ? QString() : QStringLiteral(" "))
                + (refused ? QStringLiteral("打开时第 %1 行") : QStringLiteral("第 %1 行")).arg(p.Line);

        QString text = QString::fromStdString(p.Text);
        if (refused && !p.Bytes.empty())
            text += QStringLiteral("：") + LineShown(p.Bytes);
        const bool note = p.Severity == GSeverity::Note;
        if (note)
            text = QStringLiteral("注意：") + text;
        if (!where.isEmpty())
            text = where + QStringLiteral("：") + text;

        auto* item = new QListWidgetItem(note ? noteIcon : problemIcon, text);
        item->setToolTip(text);
        if (note)
            item->setForeground(noteColour);
        List->addItem(item);

        Entry e;
        e.Card = p.Card;
        for (GCommand* o : p.Objects)
            if (o)
                e.Objects.push_back(o);
        entries_.push_back(std::move(e));
    }
    if (entries_.empty()) {
        auto* item = new QListWidgetItem(QStringLiteral("没有发现问题"));
        item->setFlags(Qt::NoItemFlags);
        List->addItem(item);
    }
}

void TProblemPanel::Clicked(QListWidgetItem* item)
{
    Go(List->row(item));
}

void TProblemPanel::Go(int row)
{
    // A change not yet taken in may have replaced the objects an entry points
    // at (undo puts a card's objects back as new ones): take it in first; the
    // click then meets a list that may no longer hold what was clicked.
    if (timer_->isActive()) {
        Refresh();
        return;
    }
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    const Entry& e = entries_[static_cast<std::size_t>(row)];
    if (!e.Card || e.Objects.empty())
        return;
    pages_->ShowCard(e.Card);
    // Two formats with the same letter: each flag is on its own card, and a
    // card selects only its own objects.
    doc_->SelectObjects(e.Card, e.Objects);
    if (TCardView* view = pages_->View(); view && view->Card() == e.Card) {
        const GRect r = e.Objects.front()->GetGridRect();
        view->EnsureVisible(std::max(1, r.Left), std::max(1, r.Top));
    }
}
