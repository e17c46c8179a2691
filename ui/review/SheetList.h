// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The sheets of a batch as the review window lists them: one row per sheet,
// doubtful and failed first, as the results database orders them. Texts are
// made only for the rows painted, so that ten thousand sheets open as fast
// as a hundred; the rows themselves are the database's summaries, no cells,
// no records.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "batch/Results.h"

class TSheetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameCol = 0, FormatCol, StatusCol, CodeCol, ReviewCol, ColumnCount };
    // What the list shows: every sheet, or those of one status, or those a
    // person dealt with (accepted or corrected).
    enum Filter { All = 0, Doubtful, Failed, Ok, Reviewed, FilterCount };

    explicit TSheetListModel(QObject* parent = nullptr);

    // Takes the sheets anew (a refresh from the database). The filter stays.
    void SetSheets(std::vector<GSheetSummary> sheets);
    void SetFilter(Filter filter);
    Filter CurrentFilter() const { return filter_; }
    // How many sheets the filter would show.
    int CountOf(Filter filter) const { return counts_[filter]; }
    static bool Passes(const GSheetSummary& sheet, Filter filter);

    // Every sheet, in the database's order.
    const std::vector<GSheetSummary>& Sheets() const { return all_; }
    // The sheet of a shown row; null past the rows.
    const GSheetSummary* SheetAt(int row) const;
    // The shown row of sheet `id`, -1 when the filter hides it or there is none.
    int RowOf(std::int64_t id) const;
    // Where sheet `id` stands among all sheets; -1 when there is none.
    int PlaceOf(std::int64_t id) const;

    // A sheet still waiting for a person: doubtful or failed, not yet
    // reviewed; or read otherwise since it was reviewed.
    static bool InDoubt(const GSheetSummary& sheet);

    // The words the list shows.
    static QString StatusText(const std::string& status);
    static QString ReviewText(const GSheetSummary& sheet);
    static QString FilterText(Filter filter);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Select();
    std::vector<GSheetSummary> all_;
    std::vector<int> shown_; // indices into all_ that pass the filter
    Filter filter_ = All;
    int counts_[FilterCount] = {};
};
