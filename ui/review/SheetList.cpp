// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/SheetList.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>

TSheetListModel::TSheetListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Decides whether a sheet belongs in a filter's list; Doubtful, Failed and Ok compare the status
// text exactly, Reviewed looks only at the review, so a reviewed failed sheet passes both Failed
// and Reviewed, and a filter value outside the enum passes nothing.
bool TSheetListModel::Passes(const GSheetSummary& sheet, Filter filter)
{
    switch (filter) {
    case All:
        return true;
    case Doubtful:
        return sheet.Status == "doubtful";
    case Failed:
        return sheet.Status == "failed";
    case Ok:
        return sheet.Status == "ok";
    case Reviewed:
        return sheet.Review != GReview::None;
    default:
        return false;
    }
}

// True for a non-ok sheet nobody has reviewed, e.g. "failed" with GReview::None, and for any sheet
// whose reading changed, even an ok or reviewed one.
bool TSheetListModel::InDoubt(const GSheetSummary& sheet)
{
    // A sheet read otherwise since a person dealt with it waits for a
    // person again, whatever it reads as now.
    return (sheet.Status != "ok" && sheet.Review == GReview::None) || sheet.ReadingChanged;
}

// Counts are taken here for every filter at once, so CountOf stays right for all filters while
// only one is shown, and SetFilter need not recount.
void TSheetListModel::SetSheets(std::vector<GSheetSummary> sheets)
{
    // The reset must open before all_ changes so that no view reads rows from the new vector
    // through the old row list.
    beginResetModel();
    all_ = std::move(sheets);
    for (int& c : counts_)
        c = 0;
    // Each sheet adds one to each filter it passes, so a reviewed doubtful sheet counts under All,
    // Doubtful and Reviewed.
    for (const GSheetSummary& s : all_)
        for (int f = 0; f < FilterCount; ++f)
            counts_[f] += Passes(s, static_cast<Filter>(f)) ? 1 : 0;
    Select();
    endResetModel();
}

void TSheetListModel::SetFilter(Filter filter)
{
    // Setting the filter it already has skips the reset, which would drop every index the views
    // hold, their selection included.
    if (filter == filter_)
        return;
    beginResetModel();
    filter_ = filter;
    Select();
    endResetModel();
}

// Rebuilds the shown rows from all_ under filter_; the indices stay in ascending order, so the
// list keeps the database's order.
void TSheetListModel::Select()
{
    shown_.clear();
    shown_.reserve(all_.size());
    for (std::size_t i = 0; i < all_.size(); ++i)
        if (Passes(all_[i], filter_))
            shown_.push_back(static_cast<int>(i));
}

// Maps a view row through shown_ to its sheet in all_; a negative row or one at or past the shown
// count gives null.
const GSheetSummary* TSheetListModel::SheetAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return nullptr;
    return &all_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
}

// A linear search through the shown rows only, so a sheet hidden by the filter gives -1 even
// though PlaceOf finds it.
int TSheetListModel::RowOf(std::int64_t id) const
{
    for (std::size_t r = 0; r < shown_.size(); ++r)
        if (all_[static_cast<std::size_t>(shown_[r])].Id == id)
            return static_cast<int>(r);
    return -1;
}

// Searches every sheet whatever the filter; the first sheet with a matching id wins.
int TSheetListModel::PlaceOf(std::int64_t id) const
{
    for (std::size_t i = 0; i < all_.size(); ++i)
        if (all_[i].Id == id)
            return static_cast<int>(i);
    return -1;
}

// The three known statuses get their list words; any other status is shown as it is stored.
QString TSheetListModel::StatusText(const std::string& status)
{
    if (status == "ok")
        return QStringLiteral("正常");
    if (status == "doubtful")
        return QStringLiteral("存疑");
    if (status == "failed")
        return QStringLiteral("失败");
    return QString::fromStdString(status);
}

// An ok sheet nobody reviewed shows no review text; a changed reading adds its note after
// whichever text the review gives.
QString TSheetListModel::ReviewText(const GSheetSummary& sheet)
{
    QString text;
    switch (sheet.Review) {
    case GReview::None:
        text = sheet.Status == "ok" ? QString() : QStringLiteral("待审阅");
        break;
    case GReview::Accepted:
        text = QStringLiteral("已审阅");
        break;
    case GReview::Corrected:
        text = QStringLiteral("已更正");
        break;
    }
    if (sheet.ReadingChanged)
        text += QStringLiteral("（重读结果有变）");
    return text;
}

// `filter` must lie within 0 to FilterCount - 1, since it indexes the names directly; the names
// follow the enum's order.
QString TSheetListModel::FilterText(Filter filter)
{
    static const char16_t* const names[FilterCount] = {u"全部", u"存疑", u"失败", u"正常", u"已审阅"};
    return QString::fromUtf16(names[filter]);
}

// Only the invisible root has rows, which keeps the model a flat table.
int TSheetListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TSheetListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// An invalid index or a row past the shown rows gives an empty value for every role.
QVariant TSheetListModel::data(const QModelIndex& index, int role) const
{
    const GSheetSummary* s = index.isValid() ? SheetAt(index.row()) : nullptr;
    if (!s)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameCol: {
            // The file's own name is what a person finds the paper by; the
            // folder is in the tooltip.
            QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(s->Path))).fileName();
            // A page above zero is appended, e.g. page 2 shows as "name#2", so the pages of one
            // file tell apart.
            if (s->Page > 0)
                name += QStringLiteral("#%1").arg(s->Page);
            return name;
        }
        case FormatCol:
            // A zero letter shows as a dash rather than as an empty cell.
            return s->Letter ? QString(QChar::fromLatin1(s->Letter)) : QStringLiteral("—");
        case StatusCol:
            return StatusText(s->Status);
        case CodeCol:
            return QString::fromStdString(s->Code);
        case ReviewCol:
            return ReviewText(*s);
        default:
            return {};
        }
    // The name column's tooltip shows the sheet's full Name(); the other columns have a tooltip
    // only when the reading changed.
    case Qt::ToolTipRole:
        if (index.column() == NameCol)
            return QFile::decodeName(QByteArray::fromStdString(s->Name()));
        if (s->ReadingChanged)
            return QStringLiteral("重新读取后的结果与审阅时看到的不同，请再看一遍");
        return {};
    // Checked in this order, a changed reading outranks a review, and a review outranks the failed
    // or doubtful tint.
    case Qt::BackgroundRole:
        if (s->ReadingChanged)
            return QColor(255, 190, 190);
        if (s->Review != GReview::None)
            return QColor(215, 240, 215);
        if (s->Status == "failed")
            return QColor(255, 225, 225);
        if (s->Status == "doubtful")
            return QColor(255, 240, 200);
        return {};
    case Qt::ForegroundRole:
        // The tints above are light; the text stays dark on them whatever the theme.
        if (s->ReadingChanged || s->Review != GReview::None || s->Status != "ok")
            return QColor(Qt::black);
        return {};
    default:
        return {};
    }
}

// Only horizontal display text is given; a section outside the columns gives an empty value.
QVariant TSheetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t* const names[ColumnCount] = {u"答题卡", u"格式", u"状态", u"代码", u"审阅"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(names[section]) : QVariant();
}
