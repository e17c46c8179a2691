// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// 批次审阅: the window in which a person goes through a batch of read sheets
// and puts right on the card what the reading doubted or could not read.
//
// The window works on a results database (batch/Results.h) only: it reads
// the batch into it in the background, lists its sheets, shows one sheet at
// a time with the card's grid over the scan, and saves each person's
// decision as one transaction of the database. It never touches a format
// file, its history or its side file; the format file is only read, to find
// the card again on the scan and to read the record of the corrected marks.
//
// Keys: N and P go to the next and previous sheet in doubt (doubtful or
// failed, not yet reviewed); in the sheet, Up/Down or Tab choose a question
// and its option characters answer it; Enter accepts the sheet (as read, or
// with the marks changed) and goes on to the next in doubt.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/Results.h"
#include "model/Reading.h"

class GForm;
class GFormFile;
class QAction;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;
class QTimer;
class QToolButton;
class TRecordView;
class TSheetListModel;
class TSheetView;

// What opening a batch asks for: an existing database, or a new reading of
// scans against a format file into a database (created when missing).
struct TBatchRequest {
    QString Database;   // the results database
    QString Format;     // empty: the database's own batch, as it is
    QStringList Scans;  // files, folders; read when Format is given
};

// `velquor --review`'s arguments as a request: one database alone, or a
// format file and its scans (the database beside the format file unless
// `database` names one). False with the reason for the user.
bool ReviewRequest(const QStringList& files, const QString& database, TBatchRequest* request, QString* why);

// The database beside a format file: "<name>.results.db".
QString DefaultDatabasePath(const QString& formatPath);
// True when `path` is a regular file that starts as an SQLite database does.
bool LooksLikeDatabase(const QString& path);

// Why `path` may not take an export (a link, not a regular file, one of the
// batch's own files or scans); empty when it may.
QString ExportTargetRefused(const GResultsDb& db, const QString& path);

// Writes the batch's final records to `path` (TSV, or CSV with `csv`)
// through a safe save: the old file stays whole unless every byte was
// written. Refuses a link, anything but a regular file, and the database's
// own files. Empty on success, else the message for the user.
QString ExportResults(const GResultsDb& db, const QString& path, bool csv);

class TReviewWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens the database of `request` (and starts reading its scans when a
    // format is given). Null with the reason when the database cannot be opened.
    static TReviewWindow* Open(const TBatchRequest& request, QString* why);
    explicit TReviewWindow(std::unique_ptr<GResultsDb> db);
    ~TReviewWindow() override;

    GResultsDb& Database() { return *db_; }

    // The parts, named for the tests and for screen readers.
    QTableView* List = nullptr;
    TSheetListModel* Model = nullptr;
    std::vector<QToolButton*> FilterButtons; // 全部, 存疑, 失败, 正常, 已审阅
    TSheetView* Sheet = nullptr;
    QLabel* SheetLabel = nullptr;   // which sheet, how it read
    QLabel* WarningLabel = nullptr; // the image or the format changed since reading
    TRecordView* RecordBox = nullptr;
    QLabel* QuestionLabel = nullptr; // the question in focus: options, levels, answer
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ReadAgainButton = nullptr;
    QPushButton* AcceptButton = nullptr;
    QPushButton* RevertButton = nullptr;
    QAction* NextAction = nullptr;
    QAction* PreviousAction = nullptr;
    QAction* AcceptAction = nullptr;
    QAction* RevertAction = nullptr;
    QAction* ExportAction = nullptr;
    QAction* ReadAgainAction = nullptr;

    // Reads `scans` against `format` into the database, in the background.
    void StartReading(const QString& format, const QStringList& scans);
    // 重新读取: the batch's scans again, against its format file as it is now.
    void ReadAgain();
    void CancelReading();
    bool IsReading() const;
    // Waits (running events) until the reading ends; false when `ms` passed first.
    bool WaitForReading(int ms);
    // What the last reading said when it could not read the batch; empty otherwise.
    QString ReadingError() const { return readingError_; }

    // The list again from the database.
    void Refresh();
    // Shows sheet `id`; false when there is none.
    bool ShowSheet(std::int64_t id);
    std::int64_t ShownId() const { return shownId_; }
    const GSheetRow& ShownRow() const { return row_; }
    // The marks as they stand now, and the record they read.
    const GMarks& Marks() const { return marks_; }
    const std::string& Record() const { return reading_.Record; }
    bool Changed() const { return marks_ != startMarks_; }

    // N, P: the next or previous sheet in doubt. False when there is none.
    bool NextInDoubt(int step = 1);
    // A click on a cell, or the keys of a question: the marks turn over.
    void ToggleCells(const std::vector<std::pair<int, int>>& cells);
    // Enter: the sheet accepted (as it stands, or corrected) and the next in
    // doubt shown. False when nothing was saved.
    bool AcceptSheet();
    // 撤销本张更改: the marks as they were when the sheet was shown.
    void RevertSheet();
    // 导出结果…
    void ExportClick();

    // The filter of the list, by TSheetListModel::Filter.
    void SetFilter(int filter);

signals:
    void ReadingFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildParts();
    void ShowCounts();
    void ShowRecord();
    void SelectInList(std::int64_t id);
    // Unsaved marks on the shown sheet: saved, dropped or kept (false: stay).
    bool SettleChanges();
    void ReadingEnded(bool ok, const QString& why);
    void LoadFormat();
    const GForm* CardOfRow(const GSheetRow& row) const;
    bool Save(bool accept);
    // The record the window shows is the one `row` would export.
    bool ShowsFinalRecord(const GSheetRow& row) const;

    std::unique_ptr<GResultsDb> db_;
    std::unique_ptr<GFormFile> format_;
    QString formatWhy_;      // why the format file could not be loaded
    bool formatChanged_ = false;

    std::int64_t shownId_ = 0;
    GSheetRow row_;
    const GForm* card_ = nullptr;
    GMarks readMarks_;       // as read
    GMarks startMarks_;      // as shown first: the reading, or the correction saved
    GMarks marks_;           // now
    GCardReading reading_;
    bool selecting_ = false; // the list's selection is being set by the window

    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
    QTimer* refreshTimer_ = nullptr;
    QString readingError_;
};
