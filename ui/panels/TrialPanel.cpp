// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/panels/TrialPanel.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "scan/Image.h"
#include "scan/InputFile.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/document/Document.h"
#include "ui/card/Pages.h"
#include "ui/panels/Spoken.h"
#include "model/Form.h"
#include "model/Formfile.h"

namespace {

QString QuotedShown(char c)
{
    return QStringLiteral("“") + TTrialPanel::Shown(std::string(1, c)) + QStringLiteral("”");
}

QString CodesText(const GOutputCodes& codes)
{
    QString from;
    switch (codes.From) {
    case GCodeSource::Own:
        from = QStringLiteral("本格式的 + 命令");
        break;
    case GCodeSource::Common:
        from = QStringLiteral("公用格式的 + 命令（本格式没有）");
        break;
    case GCodeSource::Builtin:
        from = QStringLiteral("内置默认（没有可用的 + 命令）");
        break;
    }
    return QStringLiteral("输出代码：代码集 %1，未填涂 %2，填涂错误 %3\n来自：%4")
        .arg(codes.CodeSet)
        .arg(QuotedShown(codes.BlankChar), QuotedShown(codes.ErrorChar), from);
}

// What the list of questions is made from: the card, its reading and the
// doubts of the sheet shown. Texts are made only for the rows painted, so
// that a card of ten thousand questions costs no more than one of ten.
struct TrialRows {
    const GForm* Card = nullptr;
    const GCardReading* Reading = nullptr;
    std::map<int, QString> Doubts; // by the question's place in the record: its levels
};

// A sheet feeder's PDF or TIFF of many sheets is tried by its first page
// here; `velquor --read` reads every page.
bool IsImageFile(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("pdf")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

// The blocks of the shown format and their questions in one flat list: a
// heading row per block, its questions below it. A flat list needs no
// expanding, which for thousands of rows costs the view far more than the
// rows themselves. New marks on the same card change texts only, so the
// view keeps its rows and where the user has scrolled to; another card or
// another shape of blocks resets the rows in one go.
class TTrialModel : public QAbstractTableModel {
public:
    explicit TTrialModel(QObject* parent) : QAbstractTableModel(parent) {}

    QFont Fixed;

    // True when the rows were built anew. `before` is the reading the rows
    // showed until now: on the same rows, only those whose texts differ from
    // it are repainted, so that a click costs one row, not every row.
    bool Set(TrialRows rows, const GCardReading& before)
    {
        std::vector<Row> list;
        std::vector<int> firstPlace;
        int place = 0;
        if (rows.Card && rows.Reading) {
            const GCardReading& read = *rows.Reading;
            for (std::size_t b = 0; b < read.Blocks.size() && b < rows.Card->Blocks.size(); ++b) {
                list.push_back({static_cast<int>(b), -1});
                firstPlace.push_back(place + 1);
                const int n = static_cast<int>(read.Blocks[b].Questions.size());
                for (int q = 0; q < n; ++q)
                    list.push_back({static_cast<int>(b), q});
                place += n;
            }
        }
        const bool same = rows.Card == rows_.Card && list == list_;
        if (!same) {
            beginResetModel();
            rows_ = std::move(rows);
            list_ = std::move(list);
            firstPlace_ = std::move(firstPlace);
            endResetModel();
            return true;
        }
        const std::vector<std::pair<int, int>> changed = ChangedRuns(before, *rows.Reading, rows.Doubts);
        rows_ = std::move(rows);
        for (const auto& [first, last] : changed)
            emit dataChanged(index(first, 0), index(last, TTrialPanel::ColumnCount - 1));
        return false;
    }

    // The row of block `block`'s heading, or with `question` from 0 of that
    // question; -1 when there is none.
    int RowOf(int block, int question) const
    {
        for (std::size_t r = 0; r < list_.size(); ++r)
            if (list_[r].Block == block && list_[r].Question == question)
                return static_cast<int>(r);
        return -1;
    }
    bool IsHeading(int row) const { return row >= 0 && row < static_cast<int>(list_.size()) && list_[static_cast<std::size_t>(row)].Question < 0; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(list_.size());
    }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : TTrialPanel::ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(list_.size()) || !rows_.Card || !rows_.Reading)
            return {};
        const Row& at = list_[static_cast<std::size_t>(index.row())];
        // The rows were laid out from this card and its reading; should
        // either change before the panel catches up, a row past them shows
        // nothing rather than reading beyond them.
        const auto block = static_cast<std::size_t>(at.Block);
        if (block >= rows_.Card->Blocks.size() || block >= rows_.Reading->Blocks.size()
            || (at.Question >= 0 && static_cast<std::size_t>(at.Question) >= rows_.Reading->Blocks[block].Questions.size()))
            return {};
        if (at.Question < 0) {
            if (index.column() != 0 || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                return {};
            QString label = SpokenBlock(at.Block, *rows_.Card->Blocks[static_cast<std::size_t>(at.Block)]);
            const GBlockReading& read = rows_.Reading->Blocks[static_cast<std::size_t>(at.Block)];
            if (read.JoinedTo >= 0)
                label += QStringLiteral("（与数据块 %1 合为一题）").arg(read.JoinedTo + 1);
            return label;
        }
        const GQuestionReading& q
            = rows_.Reading->Blocks[static_cast<std::size_t>(at.Block)].Questions[static_cast<std::size_t>(at.Question)];
        const int place = firstPlace_[static_cast<std::size_t>(at.Block)] + at.Question;
        const auto found = rows_.Doubts.find(place);
        const QString doubt = found == rows_.Doubts.end() ? QString() : found->second;
        const int c = index.column();
        switch (role) {
        case Qt::DisplayRole:
            switch (c) {
            case TTrialPanel::QuestionCol:
                return QStringLiteral("第 %1 题").arg(at.Question + 1);
            case TTrialPanel::PlaceCol:
                return QString::number(place);
            case TTrialPanel::PatternCol:
                return codec::FromAnsi(q.Pattern);
            case TTrialPanel::CharCol:
                return TTrialPanel::Shown(std::string(1, q.Output));
            default:
                return QString::fromStdString(q.Note);
            }
        case Qt::BackgroundRole:
            return doubt.isEmpty() ? QVariant() : QVariant(QColor(255, 214, 150));
        case Qt::ToolTipRole:
            if (!doubt.isEmpty())
                return QStringLiteral("读图存疑：") + doubt;
            return c == TTrialPanel::NoteCol && !q.Note.empty() ? QVariant(QString::fromStdString(q.Note)) : QVariant();
        case Qt::FontRole:
            return c == TTrialPanel::PatternCol || c == TTrialPanel::CharCol ? QVariant(Fixed) : QVariant();
        case Qt::TextAlignmentRole:
            return c == TTrialPanel::PlaceCol || c == TTrialPanel::CharCol
                ? QVariant(int(Qt::AlignCenter))
                : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return {};
        static const char* const names[] = {"题", "记录位", "填涂", "字符", "说明"};
        static const char* const tips[] = {"块内的第几题", "此题的字符在输出记录中的位置",
            "各选项的填涂：涂了的显示其字符", "此题输出的字符", "字符由哪条规则得出（阅读机的做法可选时）"};
        if (section < 0 || section >= TTrialPanel::ColumnCount)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf8(names[section]);
        if (role == Qt::ToolTipRole)
            return QString::fromUtf8(tips[section]);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    // The runs of rows [first, last] whose texts differ between the reading
    // `before` and `after` (with the doubts shown then and now), the rows
    // being those of both: the same blocks with the same questions.
    std::vector<std::pair<int, int>> ChangedRuns(
        const GCardReading& before, const GCardReading& after, const std::map<int, QString>& doubts) const
    {
        std::vector<std::pair<int, int>> runs;
        auto doubtAt = [](const std::map<int, QString>& in, int place) {
            const auto it = in.find(place);
            return it == in.end() ? QString() : it->second;
        };
        for (std::size_t r = 0; r < list_.size(); ++r) {
            const Row& at = list_[r];
            const auto b = static_cast<std::size_t>(at.Block);
            bool differs = true;
            if (b < before.Blocks.size() && b < after.Blocks.size()) {
                const GBlockReading& was = before.Blocks[b];
                const GBlockReading& now = after.Blocks[b];
                const auto q = static_cast<std::size_t>(at.Question);
                if (at.Question < 0)
                    differs = was.JoinedTo != now.JoinedTo;
                else if (q < was.Questions.size() && q < now.Questions.size()) {
                    const GQuestionReading& x = was.Questions[q];
                    const GQuestionReading& y = now.Questions[q];
                    const int place = firstPlace_[b] + at.Question;
                    differs = x.Output != y.Output || x.Pattern != y.Pattern || x.Note != y.Note
                        || doubtAt(rows_.Doubts, place) != doubtAt(doubts, place);
                }
            }
            if (!differs)
                continue;
            const int row = static_cast<int>(r);
            if (!runs.empty() && runs.back().second == row - 1)
                runs.back().second = row;
            else
                runs.emplace_back(row, row);
        }
        return runs;
    }

    struct Row {
        int Block = 0, Question = -1; // -1: the block's heading
        bool operator==(const Row& o) const { return Block == o.Block && Question == o.Question; }
    };
    TrialRows rows_;
    std::vector<Row> list_;
    std::vector<int> firstPlace_; // per block: the place of its first question in the record
};

// ---- the record ---------------------------------------------------------------------

namespace {

// Splits a record into what it shows as: one piece per visible character, a
// GBK pair making one character of its own, every other byte a stand-in.
template <typename Piece>
QString Layout(const std::string& bytes, std::vector<Piece>* pieces)
{
    QString s;
    auto add = [&](const QString& text, std::size_t at, std::size_t n) {
        if (pieces)
            pieces->push_back(Piece{static_cast<int>(s.size()), static_cast<int>(text.size()), at, n});
        s += text;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u == ' ') {
            add(QString(QChar(0x2423)), i, 1);
            ++i;
            continue;
        }
        if (u > 0x20 && u < 0x7f) {
            add(QString(QLatin1Char(bytes[i])), i, 1);
            ++i;
            continue;
        }
        if (u >= 0x81 && u <= 0xfe && i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            QString pair;
            if (t >= 0x40 && t <= 0xfe && t != 0x7f && codec::FromAnsiExact(bytes.substr(i, 2), &pair)
                && pair.size() == 1 && pair[0].isPrint()) {
                add(pair, i, 2);
                i += 2;
                continue;
            }
        }
        add(QStringLiteral("\\x") + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper(), i, 1);
        ++i;
    }
    return s;
}

} // namespace

TRecordView::TRecordView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A long record wraps anywhere: it is one string, not words.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setTabChangesFocus(true);
    // Read-only: the record is replaced piecewise, never undone.
    document()->setUndoRedoEnabled(false);
    const QFontMetrics fm(font());
    setFixedHeight(2 * fm.lineSpacing() + 2 * frameWidth() + 2 * int(document()->documentMargin()) + 2);
}

void TRecordView::SetRecord(const std::string& bytes)
{
    if (bytes == bytes_)
        return;
    std::vector<Piece> pieces;
    const QString text = Layout(bytes, &pieces);
    // A click changes a character or two of a record of thousands: only the
    // characters between the unchanged head and tail are replaced, in place,
    // so the text keeps its scroll and is laid out once, not set anew.
    const qsizetype shorter = std::min(text.size(), shown_.size());
    qsizetype head = 0;
    while (head < shorter && text[head] == shown_[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && text[text.size() - 1 - tail] == shown_[shown_.size() - 1 - tail])
        ++tail;
    QTextCursor edit(document());
    edit.setPosition(static_cast<int>(head));
    edit.setPosition(static_cast<int>(shown_.size() - tail), QTextCursor::KeepAnchor);
    edit.insertText(text.mid(head, text.size() - tail - head));
    bytes_ = bytes;
    pieces_ = std::move(pieces);
    shown_ = text;
}

std::string TRecordView::BytesShownAt(int from, int to) const
{
    std::size_t first = bytes_.size();
    std::size_t end = 0;
    for (const Piece& p : pieces_)
        if (p.Shown < to && p.Shown + p.Width > from) {
            first = std::min(first, p.Byte);
            end = std::max(end, p.Byte + p.Bytes);
        }
    return first < end ? bytes_.substr(first, end - first) : std::string();
}

QMimeData* TRecordView::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    return TTrialPanel::RecordMime(BytesShownAt(c.selectionStart(), c.selectionEnd()));
}

// ---- the panel ----------------------------------------------------------------------

const QString TTrialPanel::RecordMimeType = QStringLiteral("application/x-velquor-record");

TTrialPanel::TTrialPanel(TDocument* doc, TPages* pages, QMainWindow* window)
    : QDockWidget(QStringLiteral("试读"), window), doc_(doc), pages_(pages), window_(window), model_(new TTrialModel(this))
{
    setObjectName(QStringLiteral("TrialPanel"));
    // It comes and goes with the mode, not by its own close button.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(6, 4, 6, 6);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    model_->Fixed = fixed;

    Caption = new QLabel(QStringLiteral("输出记录"), body);
    Caption->setObjectName(QStringLiteral("TrialCaption"));
    RecordBox = new TRecordView(body);
    RecordBox->setObjectName(QStringLiteral("TrialRecord"));
    Caption->setBuddy(RecordBox);
    CopyButton = new QPushButton(QStringLiteral("复制记录"), body);
    CopyButton->setObjectName(QStringLiteral("TrialCopy"));
    CopyButton->setToolTip(QStringLiteral("把输出记录的字符原样复制到剪贴板（不含␣等显示用的替代符号）"));
    connect(CopyButton, &QPushButton::clicked, this, &TTrialPanel::CopyRecord);
    CodesLabel = new QLabel(body);
    CodesLabel->setObjectName(QStringLiteral("TrialCodes"));
    CodesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Questions = new QTreeView(body);
    Questions->setObjectName(QStringLiteral("TrialQuestions"));
    Questions->setModel(model_);
    Questions->setRootIsDecorated(false);
    Questions->setUniformRowHeights(true);
    Questions->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing to choose in it, but the keyboard reaches it, for reading.
    Questions->setFocusPolicy(Qt::TabFocus);
    Questions->setAccessibleName(QStringLiteral("各题的读法"));
    Questions->setAllColumnsShowFocus(false);
    QHeaderView* header = Questions->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    // First widths from what the columns hold; after that the user's.
    const QFontMetrics fm(Questions->font());
    const QFontMetrics fixedFm(fixed);
    const int pad = 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    Questions->setColumnWidth(QuestionCol, 2 * Questions->indentation() + fm.horizontalAdvance(QStringLiteral("第 000 题")));
    Questions->setColumnWidth(PlaceCol, fm.horizontalAdvance(QStringLiteral("记录位")) + pad);
    Questions->setColumnWidth(PatternCol,
        std::max(fm.horizontalAdvance(QStringLiteral("填涂")), fixedFm.horizontalAdvance(QStringLiteral("{ABCDE}"))) + pad);
    Questions->setColumnWidth(CharCol, fm.horizontalAdvance(QStringLiteral("字符")) + pad);

    auto* hint = new QLabel(QStringLiteral("在答题卡上点击选项即填涂或擦除；填涂不改动格式文件，也不保存。"), body);
    hint->setWordWrap(true);
    ClearButton = new QPushButton(QStringLiteral("清除本格式"), body);
    ClearButton->setObjectName(QStringLiteral("TrialClear"));
    ClearButton->setToolTip(QStringLiteral("擦除本格式答题卡上的全部填涂；其他格式的填涂保留"));
    connect(ClearButton, &QPushButton::clicked, this, &TTrialPanel::ClearMarks);

    FromImageButton = new QPushButton(QStringLiteral("从图片读入…"), body);
    FromImageButton->setObjectName(QStringLiteral("TrialFromImage"));
    FromImageButton->setToolTip(QStringLiteral("从扫描或拍摄的答题卡图片读出填涂（可选多张，也可把图片拖到本面板上）；不改动格式文件"));
    connect(FromImageButton, &QPushButton::clicked, this, &TTrialPanel::ChooseScans);
    PrevButton = new QPushButton(QStringLiteral("上一张"), body);
    PrevButton->setObjectName(QStringLiteral("TrialPrevScan"));
    connect(PrevButton, &QPushButton::clicked, this, [this] { ShowScan(scan_ - 1); });
    NextButton = new QPushButton(QStringLiteral("下一张"), body);
    NextButton->setObjectName(QStringLiteral("TrialNextScan"));
    connect(NextButton, &QPushButton::clicked, this, [this] { ShowScan(scan_ + 1); });
    ScanLabel = new QLabel(body);
    ScanLabel->setObjectName(QStringLiteral("TrialScan"));
    ScanLabel->setWordWrap(true);
    ScanLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FailedLabel = new QLabel(body);
    FailedLabel->setObjectName(QStringLiteral("TrialFailedScans"));
    FailedLabel->setWordWrap(true);
    FailedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FailedLabel->setStyleSheet(QStringLiteral("color: #a02020"));
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(FromImageButton);
    scanRow->addStretch(1);
    scanRow->addWidget(PrevButton);
    scanRow->addWidget(NextButton);
    setAcceptDrops(true);

    auto* top = new QHBoxLayout;
    top->addWidget(Caption, 1);
    top->addWidget(CopyButton);
    layout->addLayout(scanRow);
    layout->addWidget(ScanLabel);
    layout->addWidget(FailedLabel);
    layout->addLayout(top);
    layout->addWidget(RecordBox);
    layout->addWidget(CodesLabel);
    layout->addWidget(Questions, 1);
    layout->addWidget(hint);
    layout->addWidget(ClearButton, 0, Qt::AlignRight);
    setWidget(body);
    setMinimumWidth(300);
    ShowScanState();
    hide();

    // The window has already switched its card when this hears of a new page.
    connect(pages_, &TPages::CurrentChanged, this, [this] {
        if (!active_)
            return;
        ShowMarksOnCurrent();
        Refresh();
    });
    connect(doc_, &TDocument::StateChanged, this, [this] {
        if (active_)
            Refresh();
    });
    // The cards go with the file, and their marks with them.
    connect(doc_, &TDocument::Closed, this, [this] {
        marks_.clear();
        DropSheetFromView();
        sheet_.reset();
        scans_.clear();
        scan_ = -1;
        ShowScanState();
        const GCardReading before = std::move(reading_);
        reading_ = GCardReading();
        codes_ = GOutputCodes();
        model_->Set(TrialRows(), before);
        RecordBox->SetRecord({});
    });
}

TTrialPanel::~TTrialPanel()
{
    DropSheetFromView();
}

QIcon TTrialPanel::Icon()
{
    // A row of three bubbles, the middle one filled in.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 3; ++i) {
        const QRectF r(2.5, 3.5 + i * 9.5, 27, 7);
        if (i == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(TCardPainter::MarkRgb));
        } else {
            p.setPen(QPen(QColor(TCardPainter::RedRgb), 1.4));
            p.setBrush(Qt::white);
        }
        p.drawEllipse(r);
    }
    return QIcon(pm);
}

const GMarks& TTrialPanel::MarksOf(const GForm* card) const
{
    static const GMarks none;
    const auto it = marks_.find(card);
    return it == marks_.end() ? none : it->second;
}

QString TTrialPanel::Shown(const std::string& bytes)
{
    return Layout<TRecordView::Piece>(bytes, nullptr);
}

QMimeData* TTrialPanel::RecordMime(const std::string& bytes)
{
    auto* mime = new QMimeData;
    mime->setText(codec::FromAnsi(bytes));
    mime->setData(RecordMimeType, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return mime;
}

void TTrialPanel::CopyRecord()
{
    QApplication::clipboard()->setMimeData(RecordMime(reading_.Record));
}

int TTrialPanel::DefaultWidth() const
{
    int columns = 0;
    for (int c = 0; c < NoteCol; ++c)
        columns += Questions->columnWidth(c);
    // Room for a note of the usual length beside the other columns.
    const QFontMetrics fm(Questions->font());
    const int note = fm.horizontalAdvance(QStringLiteral("只有3项，按码表1查表时其余的项算未涂"));
    const int chrome = 2 * Questions->frameWidth() + Questions->verticalScrollBar()->sizeHint().width() + 12 + 24;
    int w = columns + note + chrome;
    if (window_->width() > 0)
        w = std::min(w, window_->width() / 2);
    return std::max(w, minimumWidth());
}

QSize TTrialPanel::sizeHint() const
{
    return QSize(DefaultWidth(), QDockWidget::sizeHint().height());
}

void TTrialPanel::TrialStarted()
{
    active_ = true;
    // Marks left on cells that no longer hold an option (the card was edited
    // since) would come back to life under a block moved there: they go.
    for (auto& [card, marks] : marks_)
        for (auto it = marks.begin(); it != marks.end();)
            it = OptionsAt(*card, it->first, it->second).empty() ? marks.erase(it) : std::next(it);
    show();
    if (!sized_) {
        // First shown wide enough to read the notes; after that it keeps
        // whatever width the user gives it.
        sized_ = true;
        window_->resizeDocks({this}, {DefaultWidth()}, Qt::Horizontal);
    }
    ShowMarksOnCurrent();
    Refresh();
}

void TTrialPanel::TrialEnded()
{
    if (!active_)
        return;
    active_ = false;
    if (TCardView* v = pages_->View())
        v->SetMarks(nullptr);
    // The format's own backdrop (or none) comes back; the sheet stays for
    // when the mode is turned on again.
    DropSheetFromView();
    hide();
}

void TTrialPanel::ShowMarksOnCurrent()
{
    TCardView* v = pages_->View();
    if (!v)
        return;
    v->SetMarks(&Own(v->Card()));
    // The view draws the sheet only on the card it was read as.
    if (v != sheetView_)
        DropSheetFromView();
    v->SetSheet(sheet_.get());
    sheetView_ = sheet_ ? v : nullptr;
}

void TTrialPanel::DropSheetFromView()
{
    if (sheetView_)
        sheetView_->SetSheet(nullptr);
    sheetView_ = nullptr;
}

void TTrialPanel::ToggleMark(TCardView* view, int column, int row)
{
    GForm* card = view->Card();
    if (!card || OptionsAt(*card, column, row).empty())
        return;
    GMarks& marks = Own(card);
    const std::pair<int, int> cell{column, row};
    if (!marks.erase(cell))
        marks.insert(cell);
    view->SetMarks(&marks);
    view->UpdateCells(QRect(column, row, 1, 1));
    if (card == pages_->CurrentCard())
        Refresh();
}

void TTrialPanel::ClearMarks()
{
    const GForm* card = pages_->CurrentCard();
    if (!card)
        return;
    const auto it = marks_.find(card);
    if (it != marks_.end())
        it->second.clear(); // the entry stays: the view points at it
    if (TCardView* v = pages_->View(); v && v->Card() == card)
        v->viewport()->update();
    Refresh();
}

int TTrialPanel::QuestionRow(int block, int question) const
{
    return model_->RowOf(block, question);
}

void TTrialPanel::Refresh()
{
    const GForm* card = pages_->CurrentCard();
    // What the list shows until now, to repaint only the rows that change.
    const GCardReading before = std::move(reading_);
    reading_ = card ? ReadCard(*card, MarksOf(card)) : GCardReading();
    codes_ = card ? OutputCodesOf(*card) : GOutputCodes();
    Caption->setText(card ? pages_->Caption(card) + QStringLiteral(" 的输出记录") : QStringLiteral("输出记录"));
    RecordBox->SetRecord(reading_.Record);
    CodesLabel->setText(card ? CodesText(codes_) : QString());
    CopyButton->setEnabled(!reading_.Record.empty());
    ClearButton->setEnabled(card && !MarksOf(card).empty());

    // The questions the sheet shown could not read with certainty, by their place.
    std::map<int, QString> doubts;
    if (const GSheetReading* sheet = CurrentScan(); sheet && sheet->Card == card)
        for (const GQuestionDoubt& d : sheet->Doubts)
            doubts[d.Place] = QString::fromStdString(d.Text());

    TrialRows rows;
    rows.Card = card;
    rows.Reading = &reading_;
    rows.Doubts = std::move(doubts);
    if (model_->Set(std::move(rows), before)) {
        // The block headings span their row.
        for (int r = 0; r < model_->rowCount(); ++r)
            if (model_->IsHeading(r))
                Questions->setFirstColumnSpanned(r, QModelIndex(), true);
        // Wider patterns than the column holds widen it; the user's widths
        // stay otherwise. A pattern is as wide as its question's options.
        std::size_t longest = 0;
        for (const GBlockReading& block : reading_.Blocks)
            for (const GQuestionReading& q : block.Questions)
                longest = std::max(longest, q.Pattern.size());
        const int wanted = QFontMetrics(model_->Fixed).horizontalAdvance(QString(static_cast<int>(longest), QLatin1Char('M'))) + 16;
        if (wanted > Questions->columnWidth(PatternCol))
            Questions->setColumnWidth(PatternCol, wanted);
    }
}

// ---- sheets read from images ----------------------------------------------------------

void TTrialPanel::ChooseScans()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("从图片读入"), QString(),
        QStringLiteral("答题卡图片 (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.pdf);;所有文件 (*)"));
    if (!paths.isEmpty())
        ReadScans(paths);
}

void TTrialPanel::ReadScans(const QStringList& paths)
{
    const GFormFile* file = doc_->File();
    if (!file || paths.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    scans_.clear();
    // Each format's backdrop is its blank card: its print is taken away
    // as scanned, not estimated from the sheet.
    TBlankCards blanks;
    GSheetOptions options;
    if (const TCardView* view = pages_->View())
        if (const TBackdrops* backdrops = view->Backdrops())
            blanks = backdrops->Blanks();
    UseBlanks(blanks, &options);
    for (const QString& path : paths) {
        const std::string name = QFile::encodeName(path).toStdString();
        // A sheet feeder's stack: every page a sheet, as the batch reads it.
        // The file is read once; its pages are decoded from those bytes.
        int pages = 1;
        std::vector<unsigned char> bytes;
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QStringLiteral("pdf") || suffix == QStringLiteral("tif") || suffix == QStringLiteral("tiff")) {
            std::string why;
            if (ReadInputFile(name, MaxImageFileBytes, &bytes, &why))
                pages = std::max(1, ImagePages(bytes, &why));
        }
        if (pages == 1) {
            scans_.push_back({path, 0, ReadSheetFile(name, *file, options)});
            continue;
        }
        for (int p = 1; p <= pages; ++p)
            scans_.push_back({path, p, ReadSheetBytes(bytes, *file, options, p)});
    }
    QGuiApplication::restoreOverrideCursor();
    scan_ = -1;
    // The first sheet that was read; when none was, the first one with its reason.
    int first = 0;
    for (int i = 0; i < ScanCount(); ++i)
        if (scans_[static_cast<std::size_t>(i)].Reading.Card) {
            first = i;
            break;
        }
    ShowScan(first);
}

QString TTrialPanel::ScanName(const Scan& scan) const
{
    const QString name = QFileInfo(scan.Path).fileName();
    return scan.Page ? name + QLatin1Char('#') + QString::number(scan.Page) : name;
}

const GSheetReading* TTrialPanel::CurrentScan() const
{
    return scan_ >= 0 && scan_ < ScanCount() ? &scans_[static_cast<std::size_t>(scan_)].Reading : nullptr;
}

void TTrialPanel::ShowScan(int index)
{
    if (index < 0 || index >= ScanCount())
        return;
    scan_ = index;
    const Scan& scan = scans_[static_cast<std::size_t>(index)];
    const GSheetReading& sheet = scan.Reading;
    GForm* card = nullptr;
    if (const GFormFile* file = doc_->File())
        for (GForm* c : file->Cards())
            if (c == sheet.Card)
                card = c;
    // The sheet before goes from behind the grid; a sheet that was not read
    // leaves the format's own backdrop there.
    DropSheetFromView();
    sheet_.reset();
    if (card && sheet.Status != GSheetStatus::Failed) {
        sheet_ = std::make_unique<TSheetBackdrop>(scan.Path, sheet, scan.Page);
        Own(card) = sheet.Marks; // the sheet's marks replace the hand-set ones of its format
        if (card != pages_->CurrentCard())
            pages_->ShowCard(card);
        if (active_)
            ShowMarksOnCurrent();
        if (TCardView* v = pages_->View())
            v->viewport()->update();
    }
    ShowScanState();
    Refresh();
}

void TTrialPanel::ShowScanState()
{
    const bool several = ScanCount() > 1;
    PrevButton->setVisible(several);
    NextButton->setVisible(several);
    PrevButton->setEnabled(scan_ > 0);
    NextButton->setEnabled(scan_ + 1 < ScanCount());
    const GSheetReading* sheet = CurrentScan();
    if (!sheet) {
        ScanLabel->clear();
        ScanLabel->hide();
        FailedLabel->clear();
        FailedLabel->hide();
        return;
    }
    const QString name = ScanName(scans_[static_cast<std::size_t>(scan_)]);
    QString state;
    switch (sheet->Status) {
    case GSheetStatus::Ok:
        state = QStringLiteral("读出无疑问");
        break;
    case GSheetStatus::Doubtful:
        state = QStringLiteral("有存疑（橙色的题）");
        break;
    case GSheetStatus::Failed:
        state = QStringLiteral("未能读入");
        break;
    }
    QString text = QStringLiteral("第 %1/%2 张：%3，%4").arg(scan_ + 1).arg(ScanCount()).arg(name, state);
    if (sheet->Letter)
        text += QStringLiteral("，报格式 %1").arg(codec::FromAnsi(std::string(1, sheet->Letter)));
    const std::string detail = sheet->Detail();
    if (!detail.empty())
        text += QStringLiteral("\n") + QString::fromStdString(detail);
    ScanLabel->setText(text);
    ScanLabel->show();
    QStringList failed;
    for (const Scan& s : scans_)
        if (s.Reading.Status == GSheetStatus::Failed)
            failed << QStringLiteral("%1：%2").arg(ScanName(s), QString::fromStdString(s.Reading.Detail()));
    FailedLabel->setText(failed.isEmpty() ? QString() : QStringLiteral("未能读入的图片：\n") + failed.join(QLatin1Char('\n')));
    FailedLabel->setVisible(!failed.isEmpty());
}

void TTrialPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile() && IsImageFile(url.toLocalFile())) {
                event->acceptProposedAction();
                return;
            }
    QDockWidget::dragEnterEvent(event);
}

void TTrialPanel::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsImageFile(url.toLocalFile()))
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return QDockWidget::dropEvent(event);
    event->acceptProposedAction();
    ReadScans(paths);
}
