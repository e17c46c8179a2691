#include "TrialPanel.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <vector>

#include "CardView.h"
#include "Document.h"
#include "Main.h"
#include "model/Form.h"

namespace {

enum Column { QuestionCol = 0, PatternCol = 1, CharCol = 2, NoteCol = 3 };

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString BlockLabel(int index, const GCommandF& f)
{
    return QStringLiteral("数据块 %1：X %2，Y %3，%4 型，数据集 %5")
        .arg(index + 1)
        .arg(f.X, 3, 10, QLatin1Char('0'))
        .arg(TwoDigits(f.Y))
        .arg(QLatin1Char(f.QuestionType ? f.QuestionType : '?'))
        .arg(TwoDigits(f.DatasetNo));
}

// The rows of one block as the tree shows them.
struct BlockRows {
    QString Label;
    QString Joined; // for a block read as part of an earlier one
    std::vector<std::array<QString, 4>> Questions;
};

} // namespace

TTrialPanel::TTrialPanel(TFmMain* window) : QDockWidget(QStringLiteral("试读"), window), window_(window)
{
    setObjectName(QStringLiteral("TrialPanel"));
    // It comes and goes with the mode, not by its own close button.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(6, 4, 6, 6);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    Caption = new QLabel(QStringLiteral("输出记录"), body);
    Caption->setObjectName(QStringLiteral("TrialCaption"));
    RecordBox = new QLineEdit(body);
    RecordBox->setObjectName(QStringLiteral("TrialRecord"));
    RecordBox->setReadOnly(true);
    RecordBox->setFont(fixed);

    Questions = new QTreeWidget(body);
    Questions->setObjectName(QStringLiteral("TrialQuestions"));
    Questions->setColumnCount(4);
    Questions->setHeaderLabels(
        {QStringLiteral("题"), QStringLiteral("填涂"), QStringLiteral("字符"), QStringLiteral("说明")});
    Questions->setRootIsDecorated(true);
    Questions->setUniformRowHeights(true);
    Questions->setSelectionMode(QAbstractItemView::NoSelection);
    Questions->setFocusPolicy(Qt::NoFocus);
    Questions->header()->setStretchLastSection(true);

    auto* hint = new QLabel(QStringLiteral("在答题卡上点击选项即填涂或擦除；填涂不改动格式文件，也不保存。"), body);
    hint->setWordWrap(true);
    ClearButton = new QPushButton(QStringLiteral("清除"), body);
    ClearButton->setObjectName(QStringLiteral("TrialClear"));
    connect(ClearButton, &QPushButton::clicked, this, &TTrialPanel::ClearMarks);

    layout->addWidget(Caption);
    layout->addWidget(RecordBox);
    layout->addWidget(Questions, 1);
    layout->addWidget(hint);
    layout->addWidget(ClearButton, 0, Qt::AlignRight);
    setWidget(body);
    setMinimumWidth(300);
    hide();

    // The window has already switched its card when this hears of a new page.
    connect(window_->RzPageControl, &QTabWidget::currentChanged, this, [this] {
        if (!active_)
            return;
        ShowMarksOnCurrent();
        Refresh();
    });
    connect(window_->Doc, &TDocument::StateChanged, this, [this] {
        if (active_)
            Refresh();
    });
    // The cards go with the file, and their marks with them.
    connect(window_->Doc, &TDocument::Closed, this, [this] {
        marks_.clear();
        reading_ = GCardReading();
        shown_ = nullptr;
    });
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
    QString s;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ')
            s += QChar(0x2423);
        else if (u > 0x20 && u < 0x7f)
            s += QLatin1Char(c);
        else
            s += QStringLiteral("\\x") + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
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
        // First shown as narrow as it reads well, so that the card beside it
        // keeps its width; after that it keeps whatever width the user gives it.
        sized_ = true;
        window_->resizeDocks({this}, {minimumWidth()}, Qt::Horizontal);
    }
    ShowMarksOnCurrent();
    Refresh();
}

void TTrialPanel::TrialEnded()
{
    if (!active_)
        return;
    active_ = false;
    for (TCardView* v : window_->Views())
        v->SetMarks(nullptr);
    hide();
}

void TTrialPanel::ShowMarksOnCurrent()
{
    if (TCardView* v = window_->CurrentView())
        v->SetMarks(&Own(v->Card()));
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
    if (card == window_->CurrentCard)
        Refresh();
}

void TTrialPanel::ClearMarks()
{
    for (auto& entry : marks_)
        entry.second.clear();
    for (TCardView* v : window_->Views())
        v->viewport()->update();
    Refresh();
}

void TTrialPanel::Refresh()
{
    const GForm* card = window_->CurrentCard;
    reading_ = card ? ReadCard(*card, MarksOf(card)) : GCardReading();
    Caption->setText(card ? window_->PageCaption(card) + QStringLiteral(" 的输出记录") : QStringLiteral("输出记录"));
    RecordBox->setText(Shown(reading_.Record));

    std::vector<BlockRows> blocks;
    if (card) {
        for (std::size_t b = 0; b < reading_.Blocks.size() && b < card->Blocks.size(); ++b) {
            const GBlockReading& read = reading_.Blocks[b];
            BlockRows rows;
            rows.Label = BlockLabel(static_cast<int>(b), *card->Blocks[b]);
            if (read.JoinedTo >= 0)
                rows.Joined = QStringLiteral("与数据块 %1 合为一题").arg(read.JoinedTo + 1);
            int n = 0;
            for (const GQuestionReading& q : read.Questions)
                rows.Questions.push_back({QStringLiteral("第 %1 题").arg(++n),
                    QString::fromStdString(q.Pattern), Shown(std::string(1, q.Output)),
                    QString::fromStdString(q.Note)});
            blocks.push_back(std::move(rows));
        }
    }

    // The same card with new marks keeps its rows (and where the user has
    // scrolled to); another card or another shape of blocks builds them anew.
    bool same = card == shown_ && Questions->topLevelItemCount() == static_cast<int>(blocks.size());
    for (std::size_t b = 0; same && b < blocks.size(); ++b)
        same = Questions->topLevelItem(static_cast<int>(b))->childCount()
            == static_cast<int>(blocks[b].Questions.size());
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!same) {
        Questions->clear();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            auto* top = new QTreeWidgetItem(Questions);
            top->setFirstColumnSpanned(true);
            for (std::size_t q = 0; q < blocks[b].Questions.size(); ++q) {
                auto* child = new QTreeWidgetItem(top);
                child->setFont(PatternCol, fixed);
                child->setFont(CharCol, fixed);
            }
        }
        Questions->expandAll();
        shown_ = card;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        QTreeWidgetItem* top = Questions->topLevelItem(static_cast<int>(b));
        const QString label = blocks[b].Joined.isEmpty() ? blocks[b].Label
                                                         : blocks[b].Label + QStringLiteral("（") + blocks[b].Joined + QStringLiteral("）");
        top->setText(QuestionCol, label);
        for (std::size_t q = 0; q < blocks[b].Questions.size(); ++q) {
            QTreeWidgetItem* child = top->child(static_cast<int>(q));
            for (int c = 0; c < 4; ++c)
                child->setText(c, blocks[b].Questions[q][static_cast<std::size_t>(c)]);
            child->setToolTip(NoteCol, blocks[b].Questions[q][NoteCol]);
        }
    }
    if (!same) {
        // The block labels span the row; the first column is as wide as its
        // question numbers need.
        const QFontMetrics fm(Questions->font());
        Questions->setColumnWidth(QuestionCol,
            2 * Questions->indentation() + fm.horizontalAdvance(QStringLiteral("第 000 题")));
        Questions->resizeColumnToContents(PatternCol);
        Questions->resizeColumnToContents(CharCol);
    }
}
