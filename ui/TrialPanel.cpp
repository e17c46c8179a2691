// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrialPanel.h"

#include <QAbstractItemModel>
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
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "Backdrop.h"
#include "CardView.h"
#include "Codec.h"
#include "Document.h"
#include "Pages.h"
#include "Spoken.h"
#include "model/Form.h"
#include "model/Formfile.h"

namespace {

// Puts one output byte between Chinese quotes as Shown lays it out. A space then reads “␣” and an
// unprintable byte such as 0x0A reads “\x0A”, so the quotes never look empty.
QString QuotedShown(char c)
{
    return QStringLiteral("“") + TTrialPanel::Shown(std::string(1, c)) + QStringLiteral("”");
}

// Builds the two-line codes text. The int arg fills %1 first, then the three-string arg fills %2,
// %3 and %4 in order. E.g. code set 1 with '.' and '>' from the format's own command gives 代码集
// 1，未填涂 “.”，填涂错误 “>” and then 来自：本格式的 + 命令.
QString CodesText(const GOutputCodes& codes)
{
    QString from;
    // There is no default branch: a source value not listed here leaves the text after 来自： empty.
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

// The rows of one block as the tree shows them.
struct BlockRows {
    // Shown in column 0 of the block row; the view makes it span the whole row after a reset.
    QString Label;
    // One array per question, indexed by the column constants QuestionCol through NoteCol.
    std::vector<std::array<QString, TTrialPanel::ColumnCount>> Questions;
    // May be shorter than Questions; data treats a missing entry as no doubt.
    std::vector<QString> Doubts; // per question: the levels of a question read in doubt, else empty
};

// Judges by the suffix alone, case-insensitively: scan.TIF passes, a file without a suffix does
// not, and the content is never opened here.
bool IsImageFile(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

// The blocks of the shown format and their questions, two levels deep. New
// marks on the same card change texts only, so the view keeps its rows, what
// is expanded and where the user has scrolled to; another card or another
// shape of blocks resets the rows in one go.
class TTrialModel : public QAbstractItemModel {
public:
    explicit TTrialModel(QObject* parent) : QAbstractItemModel(parent) {}

    // Fixed-width font for the pattern and character columns; the panel sets it right after making
    // the model, and Refresh measures patterns with it.
    QFont Fixed;

    // True when the rows were built anew.
    bool Set(std::vector<BlockRows> rows, const GForm* card)
    {
        // The layout counts as unchanged only for the same card address, the same number of blocks
        // and the same question count in every block. E.g. blocks of 5+3 questions against 5+4
        // force a reset.
        bool same = card == card_ && rows.size() == rows_.size();
        for (std::size_t b = 0; same && b < rows.size(); ++b)
            same = rows[b].Questions.size() == rows_[b].Questions.size();
        if (!same) {
            // A reset drops expansion and scroll in the view, so the caller must re-span and
            // re-expand; that is why Set reports it.
            beginResetModel();
            rows_ = std::move(rows);
            card_ = card;
            endResetModel();
            return true;
        }
        rows_ = std::move(rows);
        // An empty model has no index(0, 0) to name, so no change is signalled.
        if (rows_.empty())
            return false;
        const int last = TTrialPanel::ColumnCount - 1;
        // Only texts change: one signal for the block rows, then one per block for its question
        // rows, since dataChanged covers one parent at a time.
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, last));
        for (std::size_t b = 0; b < rows_.size(); ++b) {
            const int n = static_cast<int>(rows_[b].Questions.size());
            if (n == 0)
                continue;
            const QModelIndex top = index(static_cast<int>(b), 0);
            emit dataChanged(index(0, 0, top), index(n - 1, last, top));
        }
        return false;
    }

    // Internal id 0 marks a block row; a question row stores its block's row plus 1, so its id
    // never clashes with 0. E.g. column 3 of the 3rd question in block 1 is createIndex(2, 3, 2).
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (column < 0 || column >= TTrialPanel::ColumnCount || row < 0)
            return {};
        if (!parent.isValid())
            return row < static_cast<int>(rows_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
        // Only column 0 of a block row has children; questions have none.
        if (parent.internalId() != 0 || parent.column() != 0)
            return {};
        const auto& block = rows_[static_cast<std::size_t>(parent.row())];
        if (row >= static_cast<int>(block.Questions.size()))
            return {};
        return createIndex(row, column, quintptr(parent.row() + 1));
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        // Undoes the plus 1 from index: id 2 gives block row 1, column 0.
        return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (!parent.isValid())
            return static_cast<int>(rows_.size());
        // Matches index: questions and the other columns of a block row report no children, so the
        // tree draws no expander there.
        if (parent.internalId() != 0 || parent.column() != 0)
            return 0;
        return static_cast<int>(rows_[static_cast<std::size_t>(parent.row())].Questions.size());
    }

    int columnCount(const QModelIndex& = {}) const override { return TTrialPanel::ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Block rows show only their label, in column 0, both as text and as tooltip, so a cut-off
        // label can still be read.
        if (index.internalId() == 0) {
            if (index.column() != 0 || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                return {};
            return rows_[static_cast<std::size_t>(index.row())].Label;
        }
        const auto& block = rows_[static_cast<std::size_t>(index.internalId() - 1)];
        const auto& q = block.Questions[static_cast<std::size_t>(index.row())];
        const QString doubt = static_cast<std::size_t>(index.row()) < block.Doubts.size()
            ? block.Doubts[static_cast<std::size_t>(index.row())]
            : QString();
        const int c = index.column();
        switch (role) {
        case Qt::DisplayRole:
            return q[static_cast<std::size_t>(c)];
        case Qt::BackgroundRole:
            // An orange background marks each question the shown scan read in doubt.
            return doubt.isEmpty() ? QVariant() : QVariant(QColor(255, 214, 150));
        case Qt::ToolTipRole:
            // A doubt outranks the note: on a doubted question every column's tooltip gives the
            // doubt; otherwise only the note column shows its note.
            if (!doubt.isEmpty())
                return QStringLiteral("读图存疑：") + doubt;
            return c == TTrialPanel::NoteCol && !q[TTrialPanel::NoteCol].isEmpty() ? QVariant(q[TTrialPanel::NoteCol])
                                                                                  : QVariant();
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
        // Both arrays follow the column order and need at least ColumnCount entries, since the
        // guard below checks only against ColumnCount.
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
        // Enabled but never selectable, in line with the view's NoSelection mode.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    std::vector<BlockRows> rows_;
    // Compared only by address in Set, to tell a new card from the same one; it is never read
    // through.
    const GForm* card_ = nullptr;
};

// ---- the record ---------------------------------------------------------------------

namespace {

// Splits a record into what it shows as: one piece per visible character, a
// GBK pair making one character of its own, every other byte a stand-in.
template <typename Piece>
QString Layout(const std::string& bytes, std::vector<Piece>* pieces)
{
    QString s;
    // For each piece this records where its text starts in s, how long it is, the first byte it
    // covers and how many bytes it covers, in the order of Piece's fields.
    auto add = [&](const QString& text, std::size_t at, std::size_t n) {
        if (pieces)
            pieces->push_back(Piece{static_cast<int>(s.size()), static_cast<int>(text.size()), at, n});
        s += text;
    };
    // E.g. the bytes 'A', ' ', 0x07 give A␣\x07 with pieces {0,1,0,1}, {1,1,1,1} and {2,4,2,1}:
    // the last piece is four characters wide for one byte.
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
        // A lead byte forms a pair only with a following trail byte in 0x40–0xFE other than 0x7F
        // that decodes exactly to one printable UTF-16 unit. Otherwise only the lead byte falls
        // through to \xNN, and the next byte is tried on its own; a lead byte at the very end
        // falls through the same way.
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
        // Two uppercase hex digits with a leading zero: 0x0a shows as \x0A.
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
    // The box is read-only, so Tab need not insert anything and moves the focus on instead.
    setTabChangesFocus(true);
    const QFontMetrics fm(font());
    // Exactly two lines high: two line spacings, plus the frame and the document margin on both
    // sides, plus 2 pixels. Longer records scroll inside the box.
    setFixedHeight(2 * fm.lineSpacing() + 2 * frameWidth() + 2 * int(document()->documentMargin()) + 2);
}

void TRecordView::SetRecord(const std::string& bytes)
{
    // Refresh calls this on every change; returning on equal bytes keeps the user's selection and
    // scroll position.
    if (bytes == bytes_)
        return;
    bytes_ = bytes;
    // Layout appends to the list, so the old pieces must go first.
    pieces_.clear();
    const QString text = Layout(bytes, &pieces_);
    // setPlainText scrolls back to the top; the saved value puts the view back where the user was.
    const int scroll = verticalScrollBar()->value();
    setPlainText(text);
    verticalScrollBar()->setValue(scroll);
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

// Copying or dragging a selection therefore carries the record's own bytes, not the ␣ and \xNN
// shown for them.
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
    // The question columns use the same fixed system font as the record box.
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
    Questions->setRootIsDecorated(true);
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
    // Room for two indentation steps and a three-digit question number.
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
    // ShowScan ignores an index outside the list, so these buttons never step past either end.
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
    // Drops are taken on the whole panel; dragEnterEvent and dropEvent keep only local image
    // files.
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
    // With no scans yet, this hides the scan labels and the previous and next buttons.
    ShowScanState();
    // The panel starts hidden; TrialStarted shows it.
    hide();

    // The window has already switched its card when this hears of a new page.
    connect(pages_, &TPages::CurrentChanged, this, [this] {
        if (!active_)
            return;
        // Marks go onto the new view before Refresh reads the record for the new card.
        ShowMarksOnCurrent();
        Refresh();
    });
    connect(doc_, &TDocument::StateChanged, this, [this] {
        if (active_)
            Refresh();
    });
    // The cards go with the file, and their marks with them.
    connect(doc_, &TDocument::Closed, this, [this] {
        // marks_ is keyed by card address, and the cards go with the file, so every entry is
        // dropped.
        marks_.clear();
        // The view gives up the sheet before sheet_ frees it, so the view never keeps a pointer to
        // a freed sheet.
        DropSheetFromView();
        sheet_.reset();
        scans_.clear();
        scan_ = -1;
        ShowScanState();
        reading_ = GCardReading();
        codes_ = GOutputCodes();
        // An empty list with no card: this is a reset unless the model is already empty with no
        // card.
        model_->Set({}, nullptr);
        RecordBox->SetRecord({});
    });
}

TTrialPanel::~TTrialPanel()
{
    // The view must stop referring to sheet_, which is destroyed with the panel.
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
        // Three 27×7 ellipses, 9.5 pixels apart, at y 3.5, 13 and 22.5.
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
    // A shared empty set for cards without marks, so asking never adds an entry to marks_.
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
    // Copies the whole record, whatever part of it is selected in the box.
    QApplication::clipboard()->setMimeData(RecordMime(reading_.Record));
}

int TTrialPanel::DefaultWidth() const
{
    // Adds up the widths of the columns before the note column, a sample note, the frame, the
    // scroll bar and 36 pixels of margin. The result is capped at half the window once the window
    // has a width, and never falls below minimumWidth. E.g. 200 + 250 + 60 = 510 in an 800-pixel
    // window gives 400.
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
    // Set first, so the page and state handlers connected in the constructor react again.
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
    // Repeated calls do nothing until the mode starts again.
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
    // The view is given the address of this card's set in marks_, which is why ClearMarks empties
    // that set instead of erasing it.
    v->SetMarks(&Own(v->Card()));
    // The view draws the sheet only on the card it was read as.
    if (v != sheetView_)
        DropSheetFromView();
    v->SetSheet(sheet_.get());
    // Remembered only when there is a sheet, so DropSheetFromView later clears the right view.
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
    // Clicks on cells with no option, or on a view without a card, change nothing.
    if (!card || OptionsAt(*card, column, row).empty())
        return;
    GMarks& marks = Own(card);
    const std::pair<int, int> cell{column, row};
    // erase returns how many entries it removed; 0 means the cell was not marked, so it gets
    // marked instead.
    if (!marks.erase(cell))
        marks.insert(cell);
    view->SetMarks(&marks);
    // Only the clicked cell is repainted.
    view->UpdateCells(QRect(column, row, 1, 1));
    // The record is rebuilt only for the card the panel describes.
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

void TTrialPanel::Refresh()
{
    const GForm* card = pages_->CurrentCard();
    // Rebuilt from scratch on each call, from the card and its marks; with no card, the reading
    // and codes go back to their defaults.
    reading_ = card ? ReadCard(*card, MarksOf(card)) : GCardReading();
    codes_ = card ? OutputCodesOf(*card) : GOutputCodes();
    Caption->setText(card ? pages_->Caption(card) + QStringLiteral(" 的输出记录") : QStringLiteral("输出记录"));
    RecordBox->SetRecord(reading_.Record);
    CodesLabel->setText(card ? CodesText(codes_) : QString());
    CopyButton->setEnabled(!reading_.Record.empty());
    // Clearing is offered only when this card has marks.
    ClearButton->setEnabled(card && !MarksOf(card).empty());

    // The questions the sheet shown could not read with certainty, by their place.
    std::map<int, QString> doubts;
    // Doubts count only when the shown scan was read as this card.
    if (const GSheetReading* sheet = CurrentScan(); sheet && sheet->Card == card)
        for (const GQuestionDoubt& d : sheet->Doubts)
            doubts[d.Place] = QString::fromStdString(d.Text());

    std::vector<BlockRows> blocks;
    int place = 0; // the question's character in the record, from 1
    QString longest; // pattern
    if (card) {
        // Walks only the blocks present in both the reading and the card. Places run on across
        // blocks: after a block of 5 questions, the 2nd question of the next block is place 7,
        // which is the key the doubts use.
        for (std::size_t b = 0; b < reading_.Blocks.size() && b < card->Blocks.size(); ++b) {
            const GBlockReading& read = reading_.Blocks[b];
            BlockRows rows;
            rows.Label = SpokenBlock(static_cast<int>(b), *card->Blocks[b]);
            if (read.JoinedTo >= 0)
                rows.Label += QStringLiteral("（与数据块 %1 合为一题）").arg(read.JoinedTo + 1);
            int n = 0;
            for (const GQuestionReading& q : read.Questions) {
                rows.Questions.push_back({QStringLiteral("第 %1 题").arg(++n), QString::number(++place),
                    codec::FromAnsi(q.Pattern), Shown(std::string(1, q.Output)), QString::fromStdString(q.Note)});
                const auto doubt = doubts.find(place);
                rows.Doubts.push_back(doubt == doubts.end() ? QString() : doubt->second);
                // Longest by character count; the width is measured afterwards in the fixed font.
                if (rows.Questions.back()[PatternCol].size() > longest.size())
                    longest = rows.Questions.back()[PatternCol];
            }
            blocks.push_back(std::move(rows));
        }
    }

    // Spanning, expanding and widening happen only after a reset; otherwise the view keeps what
    // the user set.
    if (model_->Set(std::move(blocks), card)) {
        // The block labels span their row.
        for (int r = 0; r < model_->rowCount(); ++r)
            Questions->setFirstColumnSpanned(r, QModelIndex(), true);
        Questions->expandAll();
        // Wider patterns than the column holds widen it; the user's widths stay otherwise.
        const int wanted = QFontMetrics(model_->Fixed).horizontalAdvance(longest) + 16;
        if (wanted > Questions->columnWidth(PatternCol))
            Questions->setColumnWidth(PatternCol, wanted);
    }
}

// ---- sheets read from images ----------------------------------------------------------

void TTrialPanel::ChooseScans()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("从图片读入"), QString(),
        QStringLiteral("答题卡图片 (*.png *.jpg *.jpeg *.tif *.tiff *.bmp);;所有文件 (*)"));
    // A cancelled dialog gives an empty list, and nothing happens.
    if (!paths.isEmpty())
        ReadScans(paths);
}

void TTrialPanel::ReadScans(const QStringList& paths)
{
    const GFormFile* file = doc_->File();
    // Without an open file there is nothing to read the sheets against.
    if (!file || paths.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A new batch replaces the old one.
    scans_.clear();
    // Each format's backdrop is its blank card: its print is taken away
    // as scanned, not estimated from the sheet.
    TBlankCards blanks;
    GSheetOptions options;
    // With no view or no backdrops, the blanks stay empty.
    if (const TCardView* view = pages_->View())
        if (const TBackdrops* backdrops = view->Backdrops())
            blanks = backdrops->Blanks();
    UseBlanks(blanks, &options);
    for (const QString& path : paths)
        scans_.push_back({path, ReadSheetFile(QFile::encodeName(path).toStdString(), *file, options)});
    // Must pair with the setOverrideCursor call above, because override cursors stack.
    QGuiApplication::restoreOverrideCursor();
    scan_ = -1;
    // The first sheet that was read; when none was, the first one with its reason.
    int first = 0;
    for (int i = 0; i < ScanCount(); ++i)
        if (scans_[static_cast<std::size_t>(i)].Reading.Card) {
            first = i;
            break;
        }
    // paths is not empty here, so index 0 always exists.
    ShowScan(first);
}

const GSheetReading* TTrialPanel::CurrentScan() const
{
    // Null before any images are read, and after the file closes.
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
    // Only a card still in the open file is used; if the sheet's card is not found, no sheet is
    // shown.
    if (const GFormFile* file = doc_->File())
        for (GForm* c : file->Cards())
            if (c == sheet.Card)
                card = c;
    // The sheet before goes from behind the grid; a sheet that was not read
    // leaves the format's own backdrop there.
    DropSheetFromView();
    sheet_.reset();
    // A failed read leaves sheet_ null, so the format's own backdrop stays; the state label still
    // gives the reason.
    if (card && sheet.Status != GSheetStatus::Failed) {
        sheet_ = std::make_unique<TSheetBackdrop>(scan.Path, sheet);
        Own(card) = sheet.Marks; // the sheet's marks replace the hand-set ones of its format
        if (card != pages_->CurrentCard())
            pages_->ShowCard(card);
        // When the mode is off, the marks wait in marks_ and appear at the next TrialStarted.
        if (active_)
            ShowMarksOnCurrent();
        if (TCardView* v = pages_->View())
            v->viewport()->update();
    }
    // Runs for failed reads too, so the state label can give the reason.
    ShowScanState();
    Refresh();
}

void TTrialPanel::ShowScanState()
{
    // Previous and next appear only with several images; each is disabled at its own end of the
    // list.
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
    const QString name = QFileInfo(scans_[static_cast<std::size_t>(scan_)].Path).fileName();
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
    // A zero letter adds nothing.
    if (sheet->Letter)
        text += QStringLiteral("，报格式 %1").arg(codec::FromAnsi(std::string(1, sheet->Letter)));
    const std::string detail = sheet->Detail();
    if (!detail.empty())
        text += QStringLiteral("\n") + QString::fromStdString(detail);
    ScanLabel->setText(text);
    ScanLabel->show();
    QStringList failed;
    // Lists the failures across the whole batch, not only for the image shown.
    for (const Scan& s : scans_)
        if (s.Reading.Status == GSheetStatus::Failed)
            failed << QStringLiteral("%1：%2").arg(QFileInfo(s.Path).fileName(), QString::fromStdString(s.Reading.Detail()));
    FailedLabel->setText(failed.isEmpty() ? QString() : QStringLiteral("未能读入的图片：\n") + failed.join(QLatin1Char('\n')));
    FailedLabel->setVisible(!failed.isEmpty());
}

void TTrialPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts when at least one local image file is among the URLs; anything else goes to
    // QDockWidget.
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
    // Non-image and non-local URLs in the same drop are left out without notice.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsImageFile(url.toLocalFile()))
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return QDockWidget::dropEvent(event);
    event->acceptProposedAction();
    ReadScans(paths);
}
