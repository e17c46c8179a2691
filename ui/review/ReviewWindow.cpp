// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/ReviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShortcut>
#include <QStyle>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/Image.h"
#include "scan/InputFile.h"
#include "scan/Sheet.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/cli/CliRead.h"
#include "ui/document/FormatIO.h"
#include "ui/frame/Prompts.h"
#include "ui/panels/TrialPanel.h"
#include "ui/review/BatchRead.h"
#include "ui/review/SheetList.h"
#include "ui/review/SheetView.h"

namespace {

// Paths go to the database and the readers in the local file-name encoding; Shown() turns them
// back into QString.
std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString Shown(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The SHA-256 of a file's bytes as the database keeps it; empty when it
// cannot be read.
std::string FileHash(const std::string& path, long long limit)
{
    std::vector<unsigned char> bytes;
    std::string why;
    // A failed read gives an empty hash, which LoadFormat treats as unknown rather than as
    // changed.
    if (!ReadInputFile(path, limit, &bytes, &why))
        return std::string();
    return Sha256Hex(bytes.data(), bytes.size());
}

// The marks as (column, row) pairs, in the set's own order.
std::vector<std::pair<int, int>> Listed(const GMarks& marks)
{
    return std::vector<std::pair<int, int>>(marks.begin(), marks.end());
}

} // namespace

// completeBaseName drops only the last suffix: "/x/card.v2.fom" gives "/x/card.v2.results.db".
QString DefaultDatabasePath(const QString& formatPath)
{
    const QFileInfo info(formatPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".results.db"));
}

// One file with no database named must already be a results database. Otherwise the first file is
// the format and the rest are scans. For example, ["a.fom", "s1.png"] gives Format as the absolute
// a.fom, Scans ["s1.png"], and Database "a.results.db" beside it. One file with a database named
// fails the two-file check.
bool ReviewRequest(const QStringList& files, const QString& database, TBatchRequest* request, QString* why)
{
    *request = TBatchRequest();
    if (files.size() == 1 && database.isEmpty()) {
        if (!LooksLikeDatabase(files.front())) {
            *why = QStringLiteral("%1 不是结果数据库；读入新批次时请在格式文件后给出扫描图").arg(files.front());
            return false;
        }
        request->Database = files.front();
        return true;
    }
    if (files.size() < 2) {
        *why = QStringLiteral("--review 需要格式文件和至少一张图片");
        return false;
    }
    request->Format = QFileInfo(files.front()).absoluteFilePath();
    request->Scans = files.mid(1);
    request->Database = database.isEmpty() ? DefaultDatabasePath(request->Format) : database;
    return true;
}

bool LooksLikeDatabase(const QString& path)
{
    const QFileInfo info(path);
    // Links and anything other than a regular file are refused before any bytes are read.
    if (info.isSymLink() || !info.isFile())
        return false;
    // A regular file only: its first bytes never keep the read waiting.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const char magic[] = "SQLite format 3"; // with its NUL: sixteen bytes
    const QByteArray head = file.read(sizeof magic);
    // A shorter file reads fewer bytes and so never matches.
    return head == QByteArray(magic, sizeof magic);
}

// Returns why `path` may not receive an export, or an empty string when it may.
QString ExportTargetRefused(const GResultsDb& db, const QString& path)
{
    const QFileInfo target(path);
    if (target.isSymLink())
        return QStringLiteral("%1 是一个链接，不能写入。请换一个文件名。").arg(path);
    if (target.exists() && !target.isFile())
        return QStringLiteral("%1 不是普通文件，不能写入。").arg(path);
    // By the name the file system resolves, not as spelled: a folder reached
    // through a link, or "..", names the database as well as its own path.
    const auto resolved = [](const QString& p) {
        const QFileInfo i(p);
        const QString folder = QFileInfo(i.absolutePath()).canonicalFilePath();
        return folder.isEmpty() ? QDir::cleanPath(i.absoluteFilePath()) : folder + QLatin1Char('/') + i.fileName();
    };
    const QString abs = resolved(path);
    const QString own = resolved(Shown(db.Path()));
    const QString format = Shown(db.FormatPath());
    // The database with the companion files SQLite keeps beside it.
    QStringList taken = {own, own + QStringLiteral("-wal"), own + QStringLiteral("-shm"), own + QStringLiteral("-journal")};
    // The format path is empty until a batch has been read into the database.
    if (!format.isEmpty())
        taken << resolved(format) << resolved(BackdropSideFile(format));
    for (const QString& t : taken)
        if (abs == t)
            return QStringLiteral("%1 是本批次自己的文件，不能用作导出文件。").arg(path);
    // Nor a scan of the batch: the export would take the sheet's place.
    for (const GSheetSummary& s : db.List())
        if (abs == resolved(Shown(s.Path)))
            return QStringLiteral("%1 是本批次的扫描图，不能用作导出文件。").arg(path);
    return QString();
}

// Nothing is written unless every sheet could be exported: an empty text is taken as that failure.
QString ExportResults(const GResultsDb& db, const QString& path, bool csv)
{
    if (const QString refused = ExportTargetRefused(db, path); !refused.isEmpty())
        return refused;
    std::string failed;
    const std::string text = db.Export(csv, &failed);
    if (text.empty())
        return QStringLiteral("无法从结果库读出全部答题卡，没有导出：\n%1").arg(QString::fromStdString(failed));
    // QSaveFile writes beside the target and replaces it only on commit; cancelWriting discards
    // the partial write, so the old file stays on every failure below.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入 %1：\n%2").arg(path, file.errorString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        const QString why = file.errorString();
        file.cancelWriting();
        return QStringLiteral("写入 %1 失败，原文件未改动：\n%2").arg(path, why);
    }
    if (!file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return QStringLiteral("写入 %1 失败，原文件未改动：\n%2").arg(path, why);
    }
    if (!file.commit())
        return QStringLiteral("保存 %1 失败，原文件未改动：\n%2").arg(path, file.errorString());
    return QString();
}

// Returns a window the caller owns, or null with `why` set.
TReviewWindow* TReviewWindow::Open(const TBatchRequest& request, QString* why)
{
    // Checked before the database is made: it would be made over the file named.
    if (!request.Format.isEmpty())
        if (const QString clash = DatabaseClash(request.Database, request.Format); !clash.isEmpty()) {
            *why = clash;
            return nullptr;
        }
    std::string reason;
    auto db = GResultsDb::Open(Bytes(request.Database), &reason);
    if (!db) {
        *why = QStringLiteral("无法打开结果数据库 %1：%2").arg(request.Database, QString::fromStdString(reason));
        return nullptr;
    }
    // An existing database with no format path has no batch in it yet, so there is nothing to
    // review.
    if (request.Format.isEmpty() && db->FormatPath().empty()) {
        *why = QStringLiteral("%1 中还没有读入任何批次。请以新批次打开：选格式文件和扫描图。").arg(request.Database);
        return nullptr;
    }
    auto* window = new TReviewWindow(std::move(db));
    // Only a new batch starts reading; reopening just shows what is stored.
    if (!request.Format.isEmpty())
        window->StartReading(request.Format, request.Scans);
    return window;
}

// BuildParts comes first: LoadFormat fills format_, and Refresh may call ShowSheet, which uses
// both the widgets and the format.
TReviewWindow::TReviewWindow(std::unique_ptr<GResultsDb> db) : db_(std::move(db))
{
    // Closing leaves the window alive for its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("ReviewWindow"));
    const QString name = QFileInfo(Shown(db_->Path())).fileName();
    setWindowTitle(QStringLiteral("%1 - 批次审阅").arg(name));
    setAccessibleName(QStringLiteral("批次审阅：%1").arg(name));
    BuildParts();
    LoadFormat();
    Refresh();
    resize(1200, 800);
}

// The worker sees the stop flag at its next sheet. The wait keeps a running QThread from being
// deleted.
TReviewWindow::~TReviewWindow()
{
    if (thread_) {
        stop_->store(true);
        thread_->wait();
        delete thread_;
    }
}

void TReviewWindow::BuildParts()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);

    // The reading: progress, 取消, 重新读取.
    auto* readRow = new QHBoxLayout;
    Progress = new QProgressBar(central);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(QStringLiteral("读取进度"));
    // %v and %m are the bar's value and maximum: sheets stored out of sheets found.
    Progress->setFormat(QStringLiteral("已读 %v / %m 张"));
    Progress->setVisible(false);
    CancelButton = new QPushButton(QStringLiteral("取消"), central);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAccessibleName(QStringLiteral("取消读取"));
    CancelButton->setAccessibleDescription(QStringLiteral("停止读取；已读的答题卡留在数据库中"));
    CancelButton->setVisible(false);
    connect(CancelButton, &QPushButton::clicked, this, &TReviewWindow::CancelReading);
    ReadAgainButton = new QPushButton(QStringLiteral("重新读取(&R)"), central);
    ReadAgainButton->setObjectName(QStringLiteral("ReadAgainButton"));
    ReadAgainButton->setAccessibleName(QStringLiteral("重新读取"));
    ReadAgainButton->setAccessibleDescription(
        QStringLiteral("按格式文件现在的内容把本批次的扫描图再读一遍；人工的更正保留，结果有变的答题卡会标出"));
    connect(ReadAgainButton, &QPushButton::clicked, this, &TReviewWindow::ReadAgain);
    readRow->addWidget(Progress, 1);
    readRow->addWidget(CancelButton);
    readRow->addStretch();
    readRow->addWidget(ReadAgainButton);
    outer->addLayout(readRow);

    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setObjectName(QStringLiteral("ReviewSplitter"));
    outer->addWidget(split, 1);

    // The list with its filters.
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* filters = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // Each button's id is its filter index, so idClicked passes it straight to SetFilter. Button 0
    // starts checked.
    for (int f = 0; f < TSheetListModel::FilterCount; ++f) {
        auto* b = new QToolButton(left);
        b->setCheckable(true);
        b->setChecked(f == 0);
        b->setObjectName(QStringLiteral("Filter%1").arg(f));
        // Qt's digit keys are consecutive, so filter f gets Ctrl+(f+1).
        b->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + f)));
        b->setAccessibleDescription(QStringLiteral("只列出这一类答题卡（Ctrl+%1）").arg(f + 1));
        group->addButton(b, f);
        filters->addWidget(b);
        FilterButtons.push_back(b);
    }
    filters->addStretch();
    connect(group, &QButtonGroup::idClicked, this, &TReviewWindow::SetFilter);
    leftLayout->addLayout(filters);
    Model = new TSheetListModel(this);
    List = new QTableView(left);
    List->setObjectName(QStringLiteral("SheetList"));
    List->setAccessibleName(QStringLiteral("答题卡列表"));
    List->setAccessibleDescription(QStringLiteral("存疑和失败的答题卡在前；N 下一张存疑，P 上一张存疑"));
    List->setModel(Model);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setWordWrap(false);
    List->setTabKeyNavigation(false);
    // Rows of one height: the view then never measures ten thousand rows.
    List->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    List->verticalHeader()->setDefaultSectionSize(List->fontMetrics().height() + 6);
    List->verticalHeader()->hide();
    List->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    List->horizontalHeader()->setStretchLastSection(true);
    List->setColumnWidth(TSheetListModel::NameCol, List->fontMetrics().horizontalAdvance(QStringLiteral("M")) * 16);
    List->setColumnWidth(TSheetListModel::FormatCol, List->fontMetrics().horizontalAdvance(QStringLiteral("格式")) + 16);
    List->setColumnWidth(TSheetListModel::StatusCol, List->fontMetrics().horizontalAdvance(QStringLiteral("状态")) + 16);
    // The usual codes whole; a joined pair of them shows in full on a wider list.
    List->setColumnWidth(TSheetListModel::CodeCol, List->fontMetrics().horizontalAdvance(QStringLiteral("near-threshold")) + 16);
    List->setColumnWidth(TSheetListModel::ReviewCol, List->fontMetrics().horizontalAdvance(QStringLiteral("待审阅")) + 24);
    leftLayout->addWidget(List, 1);
    // selecting_ silences SelectInList's own selection changes. The id is copied before
    // SettleChanges, whose Refresh replaces the model's sheets and with them `s`. If the person
    // cancels, the selection goes back to the sheet still shown.
    connect(List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& now) {
            if (selecting_ || !now.isValid())
                return;
            const GSheetSummary* s = Model->SheetAt(now.row());
            if (!s || s->Id == shownId_)
                return;
            const std::int64_t id = s->Id;
            if (!SettleChanges()) {
                SelectInList(shownId_);
                return;
            }
            ShowSheet(id);
        });

    // The sheet.
    Sheet = new TSheetView(split);
    Sheet->setObjectName(QStringLiteral("SheetView"));
    // A click is a one-cell toggle; CellsToggled carries several cells at once.
    connect(Sheet, &TSheetView::CellClicked, this, [this](int column, int row) { ToggleCells({{column, row}}); });
    connect(Sheet, &TSheetView::CellsToggled, this, &TReviewWindow::ToggleCells);

    // What the sheet reads as, and the decision.
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    SheetLabel = new QLabel(right);
    SheetLabel->setObjectName(QStringLiteral("SheetLabel"));
    SheetLabel->setWordWrap(true);
    SheetLabel->setTextFormat(Qt::PlainText);
    SheetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    SheetLabel->setAccessibleName(QStringLiteral("答题卡的读取情况"));
    WarningLabel = new QLabel(right);
    WarningLabel->setObjectName(QStringLiteral("WarningLabel"));
    WarningLabel->setWordWrap(true);
    WarningLabel->setTextFormat(Qt::PlainText);
    WarningLabel->setStyleSheet(QStringLiteral("color: #a03000;"));
    WarningLabel->setAccessibleName(QStringLiteral("警告"));
    WarningLabel->setVisible(false);
    auto* recordCaption = new QLabel(QStringLiteral("记录："), right);
    RecordBox = new TRecordView(right);
    RecordBox->setObjectName(QStringLiteral("RecordBox"));
    RecordBox->setAccessibleName(QStringLiteral("输出记录"));
    RecordBox->setAccessibleDescription(QStringLiteral("按现在的填涂读出的记录"));
    // At most six lines tall, so the record never crowds out the buttons.
    RecordBox->setMaximumHeight(RecordBox->fontMetrics().height() * 6);
    recordCaption->setBuddy(RecordBox);
    AcceptButton = new QPushButton(QStringLiteral("接受并下一张"), right);
    AcceptButton->setObjectName(QStringLiteral("AcceptButton"));
    AcceptButton->setAccessibleName(QStringLiteral("接受本张"));
    AcceptButton->setAccessibleDescription(
        QStringLiteral("把本张按现在的填涂存入结果数据库，记下审阅人和时间，然后转到下一张存疑的答题卡（Enter）"));
    RevertButton = new QPushButton(QStringLiteral("撤销本张更改"), right);
    RevertButton->setObjectName(QStringLiteral("RevertButton"));
    RevertButton->setAccessibleName(QStringLiteral("撤销本张更改"));
    RevertButton->setAccessibleDescription(QStringLiteral("本张的填涂恢复为打开时的样子"));
    // The question in focus, for whoever answers it by keys.
    QuestionLabel = new QLabel(right);
    QuestionLabel->setObjectName(QStringLiteral("QuestionLabel"));
    QuestionLabel->setWordWrap(true);
    QuestionLabel->setTextFormat(Qt::PlainText);
    QuestionLabel->setAccessibleName(QStringLiteral("所选题目"));
    connect(Sheet, &TSheetView::FocusedQuestionText, QuestionLabel, &QLabel::setText);
    // Enter on a focused button presses it, as in a dialog.
    for (QPushButton* b : {AcceptButton, RevertButton, CancelButton, ReadAgainButton})
        if (b)
            b->setAutoDefault(true);
    connect(AcceptButton, &QPushButton::clicked, this, [this] { AcceptSheet(); });
    connect(RevertButton, &QPushButton::clicked, this, &TReviewWindow::RevertSheet);
    auto* help = new QLabel(QStringLiteral("N / P：下一张 / 上一张存疑\n↑ ↓ 或 Tab：选择题目\n输入选项字符：作答，Delete 清除\n"
                                           "点击选项格：改变填涂\nCtrl + / − / 0：放大 / 缩小 / 整张\nEnter：接受并下一张"),
        right);
    help->setObjectName(QStringLiteral("KeysLabel"));
    help->setAccessibleName(QStringLiteral("按键说明"));
    rightLayout->addWidget(SheetLabel);
    rightLayout->addWidget(WarningLabel);
    rightLayout->addWidget(recordCaption);
    rightLayout->addWidget(RecordBox);
    rightLayout->addWidget(QuestionLabel);
    rightLayout->addWidget(AcceptButton);
    rightLayout->addWidget(RevertButton);
    rightLayout->addStretch();
    rightLayout->addWidget(help);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    // The list as wide as its columns, so that the review state shows at once.
    int listWidth = List->frameWidth() * 2 + List->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    for (int col = 0; col < TSheetListModel::ColumnCount; ++col)
        listWidth += List->columnWidth(col);
    split->setSizes({listWidth, 560, 260});
    setCentralWidget(central);

    // The menus: every command with its key.
    auto make = [this](const QString& name, const QString& text, const QString& tip, QList<QKeySequence> keys) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setStatusTip(tip);
        a->setToolTip(tip);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    NextAction = make(QStringLiteral("NextInDoubt"), QStringLiteral("下一张存疑(&N)"),
        QStringLiteral("转到下一张存疑或失败、还没审阅的答题卡"), {QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_PageDown)});
    PreviousAction = make(QStringLiteral("PreviousInDoubt"), QStringLiteral("上一张存疑(&P)"),
        QStringLiteral("转到上一张存疑或失败、还没审阅的答题卡"), {QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_PageUp)});
    // Enter accepts from the list and the sheet only: on a focused button
    // it presses that button (撤销本张更改 must never save the marks it undoes).
    AcceptAction = make(QStringLiteral("AcceptSheet"), QStringLiteral("接受并下一张(&A)\tEnter"),
        QStringLiteral("把本张存入结果数据库并转到下一张存疑"), {});
    // WidgetShortcut keeps Enter local to the list and the sheet, so on a focused button Enter
    // still presses that button.
    for (QWidget* where : {static_cast<QWidget*>(List), static_cast<QWidget*>(Sheet)})
        for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* enter = new QShortcut(QKeySequence(key), where, nullptr, nullptr, Qt::WidgetShortcut);
            connect(enter, &QShortcut::activated, AcceptAction, &QAction::trigger);
        }
    RevertAction = make(QStringLiteral("RevertSheet"), QStringLiteral("撤销本张更改(&U)"),
        QStringLiteral("本张的填涂恢复为打开时的样子"), {QKeySequence::Undo});
    ExportAction = make(QStringLiteral("ExportResults"), QStringLiteral("导出结果(&E)…"),
        QStringLiteral("把各张的最终记录写成 TSV 或 CSV 文件"), {QKeySequence(Qt::CTRL | Qt::Key_E)});
    ReadAgainAction = make(QStringLiteral("ReadAgain"), QStringLiteral("重新读取(&R)"),
        QStringLiteral("把本批次再读一遍"), {QKeySequence(Qt::Key_F5)});
    auto* closeAction = make(QStringLiteral("CloseReview"), QStringLiteral("关闭(&C)"), QStringLiteral("关闭审阅窗口"),
        {QKeySequence::Close});
    connect(NextAction, &QAction::triggered, this, [this] { NextInDoubt(1); });
    connect(PreviousAction, &QAction::triggered, this, [this] { NextInDoubt(-1); });
    connect(AcceptAction, &QAction::triggered, this, [this] { AcceptSheet(); });
    connect(RevertAction, &QAction::triggered, this, &TReviewWindow::RevertSheet);
    connect(ExportAction, &QAction::triggered, this, &TReviewWindow::ExportClick);
    connect(ReadAgainAction, &QAction::triggered, this, &TReviewWindow::ReadAgain);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(ExportAction);
    file->addAction(ReadAgainAction);
    file->addSeparator();
    file->addAction(closeAction);
    QMenu* review = menuBar()->addMenu(QStringLiteral("审阅(&R)"));
    review->addAction(NextAction);
    review->addAction(PreviousAction);
    review->addSeparator();
    review->addAction(AcceptAction);
    review->addAction(RevertAction);
    for (QAction* a : {NextAction, PreviousAction, AcceptAction, RevertAction, ExportAction, ReadAgainAction, closeAction})
        addAction(a);

    // While a batch is read, every 400 ms the list is reloaded from the database as the worker
    // stores sheets. StartReading starts the timer and ReadingEnded stops it.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(400);
    connect(refreshTimer_, &QTimer::timeout, this, &TReviewWindow::Refresh);
    setTabOrder(List, Sheet);
    setTabOrder(Sheet, RecordBox);
    setTabOrder(RecordBox, AcceptButton);
    setTabOrder(AcceptButton, RevertButton);
    setTabOrder(RevertButton, ReadAgainButton);
}

void TReviewWindow::LoadFormat()
{
    // Reset first, so a missing or unreadable format leaves no earlier file's state behind.
    format_.reset();
    formatWhy_.clear();
    formatChanged_ = false;
    const QString path = Shown(db_->FormatPath());
    if (path.isEmpty())
        return;
    auto file = std::make_unique<GFormFile>();
    QString why;
    TDiskStamp stamp;
    if (!LoadFormatFile(path, *file, why, &stamp)) {
        formatWhy_ = QStringLiteral("格式文件 %1 无法读取：%2").arg(path, why);
        return;
    }
    format_ = std::move(file);
    const std::string stored = db_->FormatHash();
    if (!stored.empty()) {
        const std::string now = FileHash(Bytes(path), MaxFormatFileBytes);
        // Only when both hashes are known and differ; an unreadable file raises no warning here.
        formatChanged_ = !now.empty() && now != stored;
    }
}

// While nothing is shown, the first sheet in doubt comes up by itself.
void TReviewWindow::Refresh()
{
    Model->SetSheets(db_->List());
    ShowCounts();
    if (shownId_ == 0) {
        // The first sheet in doubt comes up by itself, once there is one.
        for (const GSheetSummary& s : Model->Sheets())
            if (TSheetListModel::InDoubt(s)) {
                ShowSheet(s.Id);
                return;
            }
        // Not while reading: a sheet shown here would set shownId_, and a sheet in doubt stored
        // later would then no longer come up by itself.
        if (!Model->Sheets().empty() && !IsReading())
            ShowSheet(Model->Sheets().front().Id);
        return;
    }
    SelectInList(shownId_);
}

// Each button reads as the filter's name followed by how many sheets it lists.
void TReviewWindow::ShowCounts()
{
    for (int f = 0; f < TSheetListModel::FilterCount; ++f) {
        const auto filter = static_cast<TSheetListModel::Filter>(f);
        const QString text = QStringLiteral("%1 %2").arg(TSheetListModel::FilterText(filter)).arg(Model->CountOf(filter));
        FilterButtons[static_cast<std::size_t>(f)]->setText(text);
        FilterButtons[static_cast<std::size_t>(f)]->setAccessibleName(QStringLiteral("列出%1").arg(text));
    }
}

// The button is checked here for calls that do not come from a click, such as NextInDoubt. A shown
// sheet the new filter hides leaves the list without a selection.
void TReviewWindow::SetFilter(int filter)
{
    if (filter < 0 || filter >= TSheetListModel::FilterCount)
        return;
    FilterButtons[static_cast<std::size_t>(filter)]->setChecked(true);
    Model->SetFilter(static_cast<TSheetListModel::Filter>(filter));
    SelectInList(shownId_);
}

// Row -1, a sheet the filter hides, clears the selection; selecting_ keeps the row-change handler
// from taking this as a user's choice.
void TReviewWindow::SelectInList(std::int64_t id)
{
    const int row = Model->RowOf(id);
    selecting_ = true;
    if (row < 0) {
        List->selectionModel()->clearSelection();
    } else {
        const QModelIndex at = Model->index(row, 0);
        List->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        List->scrollTo(at);
    }
    selecting_ = false;
}

const GForm* TReviewWindow::CardOfRow(const GSheetRow& row) const
{
    // By its place among the file's cards: the letter reported may be the file's
    // conversion of the flag's letter, not the flag's own.
    if (!format_)
        return nullptr;
    const std::vector<GForm*> cards = format_->Cards();
    if (row.FormatIndex < 0 || row.FormatIndex >= static_cast<int>(cards.size()))
        return nullptr;
    return cards[static_cast<std::size_t>(row.FormatIndex)];
}

// Returns false, leaving the shown sheet as it was, when the database has no sheet `id`.
bool TReviewWindow::ShowSheet(std::int64_t id)
{
    GSheetRow row;
    if (!db_->Get(id, &row))
        return false;
    shownId_ = id;
    row_ = std::move(row);
    // The machine's reading; Save records a correction as its difference from these marks.
    readMarks_.clear();
    for (const GStoredCell& c : row_.Cells)
        if (c.Marked)
            readMarks_.emplace(c.Column, c.Row);
    // A sheet corrected before opens with its correction, otherwise with what was read; Revert
    // goes back to this.
    startMarks_ = row_.Review == GReview::Corrected
        ? GMarks(row_.CorrectedMarks.begin(), row_.CorrectedMarks.end())
        : readMarks_;
    marks_ = startMarks_;

    // The image again, and the card found on it again: the database keeps
    // the levels, not where the card lay.
    QStringList warnings;
    if (!formatWhy_.isEmpty())
        warnings << formatWhy_;
    else if (formatChanged_)
        warnings << QStringLiteral("格式文件在读取之后改过：网格按现在的格式画出，记录也按现在的格式读。可以重新读取。");
    // The card is found by its place in the format; the card found on the image is used only when
    // that gives none.
    card_ = CardOfRow(row_);
    QImage picture;
    GCardMap map;
    {
        std::vector<unsigned char> bytes;
        std::string why;
        if (!ReadInputFile(row_.Path, MaxImageFileBytes, &bytes, &why)) {
            warnings << QStringLiteral("图像无法读取：%1").arg(QString::fromStdString(why));
        } else {
            if (!row_.Hash.empty() && Sha256Hex(bytes.data(), bytes.size()) != row_.Hash)
                warnings << QStringLiteral("图像文件在读取之后变了：显示的是现在的文件，与数据库中的读取结果可能不符。");
            // Decoded at the reading resolution, so the grid measured from `found` below fits the
            // picture.
            const GDecoded decoded = DecodeImageBytes(bytes, row_.Page, SheetReadingDpi);
            // The file's bytes are released as soon as they are decoded.
            bytes = {};
            if (decoded.Grey.empty()) {
                warnings << QStringLiteral("图像无法解码：%1").arg(QString::fromStdString(decoded.Error));
            } else {
                if (format_) {
                    // Only the map is taken from this reading; the marks stay the stored ones.
                    const GSheetReading found = ReadSheet(decoded.Grey, *format_);
                    if (found.Card && found.Map.Valid()) {
                        map = found.Map;
                        if (!card_)
                            card_ = found.Card;
                        else if (found.Card != card_)
                            warnings << QStringLiteral("图像现在读作另一种格式，网格可能对不上。");
                    } else {
                        warnings << QStringLiteral("在图像上找不到卡片：%1").arg(QString::fromStdString(found.Reason));
                    }
                }
                const cv::Mat& g = decoded.Grey;
                // A QImage built on g.data does not own it; copy() lets the picture outlive
                // `decoded`.
                picture = QImage(g.data, g.cols, g.rows, static_cast<qsizetype>(g.step), QImage::Format_Grayscale8).copy();
            }
        }
    }
    // The picture may be null and the map invalid; the warnings say why.
    Sheet->SetSheet(std::move(picture), card_, map, row_.Cells, marks_);
    // Said before any work is done on the sheet, not only when a save fails.
    if (!Database().Writable())
        warnings << QStringLiteral("结果库不能写入（只读，或文件已被移走）：可以查看和导出，本窗口的审阅无法保存。");
    WarningLabel->setText(warnings.join(QLatin1Char('\n')));
    WarningLabel->setVisible(!warnings.isEmpty());
    ShowRecord();
    SelectInList(id);
    return true;
}

void TReviewWindow::ShowRecord()
{
    // A sheet failed before any cell was measured (no track, a detection
    // line, a fit in doubt) has no marks to read a record from: what it
    // shows is what is stored, never the card read blank, which Enter would
    // store as a person's correction of every answer to nothing.
    const bool measured = card_ && !row_.Cells.empty();
    reading_ = measured ? ReadCard(*card_, marks_) : GCardReading();
    // When unmeasured, the stored final record is shown instead.
    RecordBox->SetRecord(measured ? reading_.Record : row_.FinalRecord());
    // The file's name; the whole path in the tooltip.
    const QString full = QFile::decodeName(QByteArray::fromStdString(row_.Name()));
    SheetLabel->setToolTip(full);
    // For example "scan.tif" page 3 reads "scan.tif#3"; page 0 adds nothing.
    QString text = QFileInfo(Shown(row_.Path)).fileName() + (row_.Page > 0 ? QStringLiteral("#%1").arg(row_.Page) : QString());
    text += QStringLiteral("\n状态：%1  代码：%2").arg(TSheetListModel::StatusText(row_.Status), QString::fromStdString(row_.Code));
    if (row_.Letter)
        text += QStringLiteral("  格式：%1").arg(QChar::fromLatin1(row_.Letter));
    if (!row_.Detail.empty())
        text += QStringLiteral("\n") + QString::fromStdString(row_.Detail);
    switch (row_.Review) {
    case GReview::None:
        break;
    case GReview::Accepted:
        text += QStringLiteral("\n已审阅：%1，%2").arg(QString::fromStdString(row_.ReviewedBy), QString::fromStdString(row_.ReviewedAt));
        break;
    case GReview::Corrected:
        text += QStringLiteral("\n已更正：%1，%2").arg(QString::fromStdString(row_.ReviewedBy), QString::fromStdString(row_.ReviewedAt));
        break;
    }
    if (row_.ReadingChanged)
        text += QStringLiteral("\n重新读取后的结果与审阅时看到的不同。");
    if (Changed())
        text += QStringLiteral("\n本张的填涂已改动，尚未保存。");
    SheetLabel->setText(text);
    RevertButton->setEnabled(Changed());
}

// Each listed cell is flipped: erase returns 0 when the cell is absent, so it is inserted. A cell
// listed twice ends as it was. Nothing happens without a shown sheet and a card.
void TReviewWindow::ToggleCells(const std::vector<std::pair<int, int>>& cells)
{
    if (!shownId_ || !card_)
        return;
    for (const auto& cell : cells)
        if (!marks_.erase(cell))
            marks_.insert(cell);
    Sheet->SetMarks(marks_);
    ShowRecord();
}

void TReviewWindow::RevertSheet()
{
    marks_ = startMarks_;
    Sheet->SetMarks(marks_);
    ShowRecord();
}

// Tries once without force. On a conflict it asks, then tries once more with force, so the loop
// runs at most twice. Returns true only when the save is done.
bool TReviewWindow::Save(bool accept)
{
    std::int64_t revision = 0;
    std::string why;
    GResultsDb::Save result;
    bool force = false;
    for (;;) {
        if (accept) {
            result = db_->Accept(shownId_, row_.Revision, force, &revision, &why);
        } else {
            // For example, read {(1,2)} and marked now {(1,3)} gives the changed cells
            // {(1,2),(1,3)}.
            GMarks changed;
            std::set_symmetric_difference(marks_.begin(), marks_.end(), readMarks_.begin(), readMarks_.end(),
                std::inserter(changed, changed.begin()));
            result = db_->SaveCorrection(shownId_, row_.Revision, Listed(marks_), reading_.Record, Listed(changed),
                force, &revision, &why);
        }
        // Leaves the loop on any result except a first conflict.
        if (result != GResultsDb::Save::Conflict || force)
            break;
        // Another window (or program) saved this sheet since it was shown.
        if (!Prompts().AskOverwrite(this,
                QStringLiteral("%1 在打开之后已由别处保存过。\n覆盖那次保存，还是取消（本张的更改仍在窗口中）？")
                    .arg(QFile::decodeName(QByteArray::fromStdString(row_.Name())))))
            return false;
        force = true;
        // What is saved over the other save is what this window shows: an
        // acceptance would keep the other's correction, so a sheet someone
        // corrected meanwhile takes these marks as a correction instead.
        GSheetRow now;
        if (accept && db_->Get(shownId_, &now) && (now.Review == GReview::Corrected || !ShowsFinalRecord(now)))
            accept = false;
    }
    // A conflict the person refused has already returned false above.
    switch (result) {
    case GResultsDb::Save::Done:
        return true;
    case GResultsDb::Save::NoSuchSheet:
        Prompts().Message(this, QMessageBox::Warning, QStringLiteral("数据库中已没有这张答题卡。"), QMessageBox::Ok);
        return false;
    default:
        Prompts().Message(this, QMessageBox::Critical,
            QStringLiteral("无法保存到结果数据库，本张的更改仍在窗口中：\n%1").arg(QString::fromStdString(why)), QMessageBox::Ok);
        return false;
    }
}

// With no card or no measured cells, ShowRecord shows the stored final record, so the record shown
// is that record.
bool TReviewWindow::ShowsFinalRecord(const GSheetRow& row) const
{
    return !card_ || row.Cells.empty() || reading_.Record == row.FinalRecord();
}

// With nothing shown, this simply moves on to the next sheet in doubt.
bool TReviewWindow::AcceptSheet()
{
    if (!shownId_)
        return NextInDoubt(1);
    // Unchanged marks accept the sheet as it stands, read or corrected
    // before; changed marks are a correction. So is a record shown that is
    // not the one stored (the format file edited since the reading, a
    // failed sheet whose card was found again): what the person accepted
    // is what the export must say.
    if (!Save(!Changed() && ShowsFinalRecord(row_)))
        return false;
    const std::int64_t done = shownId_;
    // Refresh updates the list's states; showing `done` again first means that, if NextInDoubt
    // finds nothing, the saved state is what stays on screen.
    Refresh();
    ShowSheet(done); // the saved state, should no sheet be left in doubt
    NextInDoubt(1);
    return true;
}

// Returns true when the caller may move away from the shown sheet. Discard keeps marks_ unchanged,
// since the caller then shows another sheet or closes. A failed save keeps the person on the
// sheet.
bool TReviewWindow::SettleChanges()
{
    if (!shownId_ || !Changed())
        return true;
    const auto answer = Prompts().Message(this, QMessageBox::Question,
        QStringLiteral("本张的填涂已改动，尚未保存。保存为更正吗？"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Save && !Save(false))
        return false;
    if (answer == QMessageBox::Save)
        Refresh();
    return true;
}

// Searches around all the sheets in the model, not only the filtered rows, from the shown sheet's
// place, skipping the shown sheet itself. A sheet that is not in the list starts the search at the
// first sheet going forward or the last going back. For example, n = 5 at place 3 going forward
// tries 4, 0, 1, 2.
bool TReviewWindow::NextInDoubt(int step)
{
    const std::vector<GSheetSummary>& all = Model->Sheets();
    const int n = static_cast<int>(all.size());
    if (!n)
        return false;
    int at = Model->PlaceOf(shownId_);
    if (at < 0)
        at = step > 0 ? -1 : n;
    for (int k = 1; k <= n; ++k) {
        // Adding n before the second modulo keeps the index non-negative: at = 0, step = -1 gives
        // (-1 % 5 + 5) % 5 = 4.
        const int i = ((at + step * k) % n + n) % n;
        if (all[static_cast<std::size_t>(i)].Id == shownId_ || !TSheetListModel::InDoubt(all[static_cast<std::size_t>(i)]))
            continue;
        const std::int64_t id = all[static_cast<std::size_t>(i)].Id;
        if (!SettleChanges())
            return false;
        if (Model->RowOf(id) < 0)
            SetFilter(TSheetListModel::All);
        return ShowSheet(id);
    }
    statusBar()->showMessage(QStringLiteral("没有别的存疑答题卡了"), 4000);
    return false;
}

void TReviewWindow::ExportClick()
{
    const QString start = QFileInfo(Shown(db_->Path())).dir().filePath(
        QFileInfo(Shown(db_->Path())).completeBaseName() + QStringLiteral(".tsv"));
    const QString path = Prompts().SaveFileName(this,
        QStringLiteral("制表符分隔的文本 (*.tsv);;CSV 表格 (*.csv)"), QStringLiteral("tsv"), start);
    if (path.isEmpty())
        return;
    // Any suffix other than csv, in any case, exports TSV.
    const bool csv = QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
    if (const QString refused = ExportTargetRefused(*db_, path); !refused.isEmpty()) {
        Prompts().Message(this, QMessageBox::Critical, refused, QMessageBox::Ok);
        return;
    }
    // The dialog leaves the question to us: an earlier results file, or a
    // spreadsheet of other work, is replaced only when the user says so.
    if (QFileInfo::exists(path)
        && !Prompts().AskOverwrite(this, QStringLiteral("%1 已经存在。\n要用导出的结果替换它吗？").arg(path)))
        return;
    const QString why = ExportResults(*db_, path, csv);
    if (!why.isEmpty()) {
        Prompts().Message(this, QMessageBox::Critical, why, QMessageBox::Ok);
        return;
    }
    statusBar()->showMessage(QStringLiteral("已导出到 %1").arg(path), 6000);
}

// Only one reading at a time. The worker captures copies and its own handle on the stop flag, so
// it never reads the window's members.
void TReviewWindow::StartReading(const QString& format, const QStringList& scans)
{
    if (thread_)
        return;
    readingError_.clear();
    // A fresh flag for each reading, so an earlier cancel cannot stop this one.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const QString dbPath = Shown(db_->Path());
    auto stop = stop_;
    QPointer<TReviewWindow> self(this);
    // A range of 0 to 0 shows a busy bar until the first sheet gives a total.
    Progress->setRange(0, 0);
    Progress->setVisible(true);
    CancelButton->setVisible(true);
    CancelButton->setEnabled(true);
    ReadAgainButton->setEnabled(false);
    ReadAgainAction->setEnabled(false);
    statusBar()->showMessage(QStringLiteral("正在读取…"));
    thread_ = QThread::create([=] {
        QString why;
        const bool ok = ReadBatchInto(dbPath, format, scans,
            [=](int done, int total) {
                // Progress is posted to the GUI thread; the QPointer check there skips it once the
                // window is gone. Returning false from the step asks the reading to stop.
                QMetaObject::invokeMethod(
                    self.data(),
                    [=] {
                        if (self)
                            self->Progress->setRange(0, total), self->Progress->setValue(done);
                    },
                    Qt::QueuedConnection);
                return !stop->load();
            },
            &why);
        // The end is posted too, so ReadingEnded runs on the GUI thread after every progress step.
        QMetaObject::invokeMethod(self.data(), [=] { if (self) self->ReadingEnded(ok, why); }, Qt::QueuedConnection);
    });
    thread_->setObjectName(QStringLiteral("BatchReading"));
    thread_->start();
    refreshTimer_->start();
}

// The worker's function has already posted this, so the wait only covers the thread's exit. The
// format is loaded again because the reading may have stored a new format path and hash.
void TReviewWindow::ReadingEnded(bool ok, const QString& why)
{
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    refreshTimer_->stop();
    const bool cancelled = stop_ && stop_->load();
    Progress->setVisible(false);
    CancelButton->setVisible(false);
    ReadAgainButton->setEnabled(true);
    ReadAgainAction->setEnabled(true);
    LoadFormat();
    Refresh();
    // A cancelled reading is reported quietly: a false result is expected once the stop flag is
    // set.
    if (!ok && !cancelled) {
        readingError_ = why;
        statusBar()->showMessage(QStringLiteral("读取未完成"));
        Prompts().Message(this, QMessageBox::Warning, QStringLiteral("读取未完成：\n%1").arg(why), QMessageBox::Ok);
    } else {
        statusBar()->showMessage(cancelled ? QStringLiteral("读取已取消；已读的答题卡留在数据库中") : QStringLiteral("读取完毕"), 6000);
    }
    // The shown sheet's reading may have changed: show what is stored now,
    // unless the person is in the middle of changing it.
    if (shownId_ && !Changed())
        ShowSheet(shownId_);
    // Emitted after the window shows the finished state.
    emit ReadingFinished();
}

// The worker stops at its next step; the button is disabled so it is not pressed twice.
void TReviewWindow::CancelReading()
{
    if (stop_)
        stop_->store(true);
    CancelButton->setEnabled(false);
}

bool TReviewWindow::IsReading() const
{
    return thread_ != nullptr;
}

// Events are processed so that the queued ReadingEnded can run and clear thread_. Returns true
// once no reading is left.
bool TReviewWindow::WaitForReading(int ms)
{
    QDeadlineTimer deadline(ms);
    while (thread_ && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !thread_;
}

// Does nothing while reading or while the database has no format yet.
void TReviewWindow::ReadAgain()
{
    if (thread_)
        return;
    const QString format = Shown(db_->FormatPath());
    if (format.isEmpty())
        return;
    // The scans the batch was read from: every sheet's file once.
    QStringList scans;
    // A file of several pages appears once per sheet in the list but is passed once, in the list's
    // order.
    QSet<QString> seen;
    for (const GSheetSummary& s : Model->Sheets()) {
        const QString path = Shown(s.Path);
        if (!seen.contains(path)) {
            seen.insert(path);
            scans << path;
        }
    }
    StartReading(format, scans);
}

// Cancelling the prompt keeps the window open. Otherwise the reading is stopped and waited for, so
// no reading runs on behind a closed window.
void TReviewWindow::closeEvent(QCloseEvent* event)
{
    if (!SettleChanges()) {
        event->ignore();
        return;
    }
    if (thread_) {
        stop_->store(true);
        thread_->wait();
    }
    event->accept();
}
