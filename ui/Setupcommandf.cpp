/*
 * Builds a single block command line from a start position, a data and a group direction, a
 * question type, a dataset number, a digit count and a spacing. Each control's handler copies its
 * value into a working field and calls Rebuild, which writes Line with GCommandF::Line and redraws
 * the preview table and the block's bounds MinX..MaxY. Type and dataset changes go through
 * CheckType first, so a mismatched pair leaves the previous working value in place. OK is accepted
 * only when the bounds lie within 1..Length and 1..Width. Execute places the start, runs the
 * dialog and, on acceptance, replaces the target list with the one Line.
 */
#include "Setupcommandf.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Codec.h"
#include "Prompts.h"
#include "Public.h"
#include "SpinBox.h"
#include "model/Command.h"
#include "model/Commandf.h"

// Indexed by the radio id of both direction groups, whose captions run 上, 下, 左, 右; the letter
// written into the line is the entry at that id.
const char TFmSetupCommandF::DirectionLetters[4] = {'R', 'L', 'U', 'D'};
// Indexed by the radio id of the type group, in the order of its six captions, so the standard and
// extended variants of a kind differ only in letter case.
const char TFmSetupCommandF::TypeLetters[6] = {'S', 's', 'M', 'm', 'B', 'b'};

namespace {

// Lays the items out row by row, `columns` to a row, and gives each radio the id of its position
// in `items`; `chosen` must be a valid position, since it is checked through button(chosen).
QButtonGroup* Radios(QObject* owner, QGroupBox* box, const QStringList& items, int columns, int chosen)
{
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 4, 8, 4);
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        group->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
    }
    group->button(chosen)->setChecked(true);
    return group;
}

// Up and down move along Y, the card's width; left and right move along X, its length.
bool AlongY(char d) { return d == 'U' || d == 'D'; }

} // namespace

// An id outside the six types gives an empty text, so the label goes blank rather than failing.
QString TFmSetupCommandF::TypeDescription(int item)
{
    static const QStringList texts = {
        QStringLiteral("标准单选：\n    最多支持62选1，即26个大写字母，26个小写字母和10个数字符。"),
        QStringLiteral("扩展单选：\n    如果涂点多于1个,则按多选处理,因此,不应超过7项。"),
        QStringLiteral("标准多选：\n    支持 2选多,3选多,4选多,5选多,6选多,输出结果由+命令指定；\n"
                       "    也支持7选多,但输出结果为相应的二进制值加0X30。"),
        QStringLiteral("扩展多选：\n    支持 2选多,3选多,4选多,5选多,6选多,7选多，输出结果均为相应的二进制加0X30。"),
        QStringLiteral("标准BCD码：\n    四选多，数据类型为“8421”或“1248”。超过9的数据被认为是多涂无效点，"
                       "输出'选择错误时输出的字符'，由+命令决定。\n请务必选择正确的数据。"),
        QStringLiteral("扩展BCD码：\n    四选多，数据类型为“8421”或“1248”。超过9的数据，输出相应的十六进制代码'A'~'F'。\n"
                       "请务必选择正确的数据。"),
    };
    return item >= 0 && item < texts.size() ? texts[item] : QString();
}

// Spaces do not count as options. For "ABCD", k is 4: 'S' accepts it (k ≤ 62), and 's', 'M' and
// 'm' accept it (k ≤ 7), but 'B' and 'b' refuse it because they need all of '8', '4', '2' and '1'.
// "8421" and "1248" pass every type.
bool TFmSetupCommandF::TypeFits(const QString& dataset, char type)
{
    const int k = static_cast<int>(dataset.size() - dataset.count(QLatin1Char(' ')));
    if (k > 62)
        return false;
    if (type == 'B' || type == 'b')
        return dataset.contains(QLatin1Char('8')) && dataset.contains(QLatin1Char('4'))
            && dataset.contains(QLatin1Char('2')) && dataset.contains(QLatin1Char('1'));
    if (type == 'M' || type == 'm' || type == 's')
        return k <= 7;
    return true;
}

// X runs along the card's length and Y along its width; both spin ranges start at 1 and reach at
// least 1, even for an empty card.
TFmSetupCommandF::TFmSetupCommandF(QWidget* owner, int width, int length, const QStringList& datasets)
    : QDialog(owner), Length(length), Width(width)
{
    setObjectName(QStringLiteral("FmSetupCommandF"));
    pub::SetUpDialog(this, QStringLiteral("数据块设置"), 856, 489, pub::SongTi(), 12, true);

    auto* start = new QGroupBox(QStringLiteral("起始位置"), this);
    start->setGeometry(8, 6, 420, 86);
    auto* lx = new QLabel(QStringLiteral("横坐标："), start);
    lx->move(10, 24);
    EditFx = pub::MakeSpin(start, "EditFx", 1, std::max(1, length));
    EditFx->setGeometry(64, 20, 64, 22);
    auto* ly = new QLabel(QStringLiteral("纵坐标："), start);
    ly->move(10, 54);
    EditFy = pub::MakeSpin(start, "EditFy", 1, std::max(1, width));
    EditFy->setGeometry(64, 50, 64, 22);
    auto* note = new QLabel(QStringLiteral("是面对信息卡，使同步块处于下方，信\n息卡的左下方即为坐标原点（1，1），\n"
                                           "本软件所有的坐标均按此方法定位。"), start);
    note->setGeometry(140, 16, 272, 60);

    auto* datumBox = new QGroupBox(QStringLiteral("数据延伸方向"), this);
    datumBox->setGeometry(8, 96, 206, 52);
    const QStringList dirs = {QStringLiteral("上"), QStringLiteral("下"), QStringLiteral("左"), QStringLiteral("右")};
    // The defaults are id 1 for the data direction ('L') and id 3 for the group direction ('D').
    FDatumFlag = Radios(this, datumBox, dirs, 4, 1);
    auto* groupBox = new QGroupBox(QStringLiteral("数据组延伸方向"), this);
    groupBox->setGeometry(222, 96, 206, 52);
    FBlockFlag = Radios(this, groupBox, dirs, 4, 3);

    auto* typeBox = new QGroupBox(QStringLiteral("选择题类型"), this);
    typeBox->setGeometry(8, 152, 420, 80);
    FProblemType = Radios(this, typeBox,
        {QStringLiteral("标准单选"), QStringLiteral("扩展单选"), QStringLiteral("标准多选"),
            QStringLiteral("扩展多选"), QStringLiteral("标准BCD码"), QStringLiteral("扩展BCD码")},
        3, 0);
    lbdoc = new QLabel(this);
    lbdoc->setObjectName(QStringLiteral("lbdoc"));
    lbdoc->setGeometry(8, 236, 420, 80);
    lbdoc->setWordWrap(true);
    lbdoc->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* dataBox = new QGroupBox(QStringLiteral("数据集"), this);
    dataBox->setGeometry(8, 320, 206, 56);
    FData = new QComboBox(dataBox);
    FData->setObjectName(QStringLiteral("FData"));
    FData->setGeometry(8, 22, 190, 24);
    // With no datasets from the card, a built-in list is offered; in either case DatasetNo is the
    // combo index plus one.
    const QStringList entries = !datasets.isEmpty() ? datasets
        : QStringList{"ABCD", "1248", "8421", "123456789", "0123456789", "0123456789X"};
    FData->addItems(entries);
    FData->setCurrentIndex(0);

    auto* countBox = new QGroupBox(QStringLiteral("数据位数"), this);
    countBox->setGeometry(222, 320, 206, 56);
    // The range is 0..62, matching the 62-option limit; 0 marks a block that continues into the
    // next one.
    TSpinBox* count = pub::MakeSpin(countBox, "FDatumCount", 0, 62);
    count->SetDecimalInput(true); // "5.5" is taken as 5 data
    FDatumCount = count;
    FDatumCount->setGeometry(8, 22, 56, 24);
    FDatumCount->setValue(5);
    auto* countNote = new QLabel(QStringLiteral("为0时表示该数据块与下一个数据块续接。"), countBox);
    countNote->setGeometry(70, 18, 132, 34);
    countNote->setWordWrap(true);

    // The spacing is kept but not offered: its group stays hidden.
    SpaceGroup = new QGroupBox(QStringLiteral("数据间隔"), this);
    SpaceGroup->setGeometry(8, 380, 206, 56);
    FDatumSpace = pub::MakeSpin(SpaceGroup, "FDatumSpace", 0, 100);
    FDatumSpace->setGeometry(8, 22, 56, 24);
    SpaceGroup->hide();

    auto* preview = new QGroupBox(QStringLiteral("预览"), this);
    preview->setGeometry(436, 6, 412, 430);
    CmdView = new QTableWidget(26, 16, preview);
    CmdView->setObjectName(QStringLiteral("CmdView"));
    CmdView->horizontalHeader()->hide();
    CmdView->verticalHeader()->hide();
    CmdView->horizontalHeader()->setDefaultSectionSize(25);
    CmdView->verticalHeader()->setDefaultSectionSize(15);
    CmdView->horizontalHeader()->setMinimumSectionSize(4);
    CmdView->verticalHeader()->setMinimumSectionSize(4);
    CmdView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CmdView->setSelectionMode(QAbstractItemView::NoSelection);
    CmdView->setFocusPolicy(Qt::NoFocus);
    auto* pl = new QVBoxLayout(preview);
    pl->addWidget(CmdView);

    pub::AddOkCancel(this, BtnOk, BtnCancel, 640, 448);
    connect(BtnOk, &QPushButton::clicked, this, &TFmSetupCommandF::BtnOkClick);

    // Start at the card's far corner until Execute places the block.
    EditFx->setValue(EditFx->maximum());
    EditFy->setValue(EditFy->maximum());
    StartX = pub::SpinValue(EditFx);
    StartY = pub::SpinValue(EditFy);
    // The working fields are read from the controls before any change handler is connected, so
    // this first Rebuild runs once without re-entering a handler.
    DatumDir = DirectionLetters[FDatumFlag->checkedId()];
    GroupDir = DirectionLetters[FBlockFlag->checkedId()];
    QuestionType = TypeLetters[FProblemType->checkedId()];
    DatasetNo = FData->currentIndex() + 1;
    DigitCount = pub::SpinValue(FDatumCount);
    Spacing = pub::SpinValue(FDatumSpace);
    lbdoc->setText(TypeDescription(FProblemType->checkedId()));
    Rebuild();

    connect(EditFx, &QSpinBox::valueChanged, this, &TFmSetupCommandF::EditFxChange);
    connect(EditFy, &QSpinBox::valueChanged, this, &TFmSetupCommandF::EditFyChange);
    connect(FDatumFlag, &QButtonGroup::idClicked, this, &TFmSetupCommandF::FDatumFlagClick);
    connect(FBlockFlag, &QButtonGroup::idClicked, this, &TFmSetupCommandF::FBlockFlagClick);
    connect(FDatumSpace, &QSpinBox::valueChanged, this, &TFmSetupCommandF::FDatumSpaceChange);
    connect(FDatumCount, &QSpinBox::valueChanged, this, &TFmSetupCommandF::FDatumCountChange);
    connect(FProblemType, &QButtonGroup::idClicked, this, &TFmSetupCommandF::FProblemTypeClick);
    connect(FData, &QComboBox::currentIndexChanged, this, &TFmSetupCommandF::FDataChange);
}

TFmSetupCommandF::~TFmSetupCommandF()
{
    // Closing a shown dialog takes the focus from a box, which would reach the
    // change handlers after the working values are gone.
    for (QSpinBox* box : {EditFx, EditFy, FDatumCount, FDatumSpace})
        box->disconnect(this);
}

// Line is always rebuilt from the working fields, never from the controls, so it shows only values
// that a handler has accepted.
void TFmSetupCommandF::BuildLine()
{
    Line = QString::fromStdString(GCommandF::Line(StartX, StartY, DatumDir, QuestionType, DatasetNo,
        DigitCount, GroupDir, Spacing));
}

// Lays out n digits of L options each, with p empty cells between digits. Example: "ABCD", 5
// digits, spacing 0, data 'L', group 'D': the directions cross, so there are L = 4 rows and G = 5
// columns, and digit i sits in column i. With both directions along Y, it is one row of E = 20
// cells instead.
void TFmSetupCommandF::Preview()
{
    const QString text = FData->currentText();
    const int L = static_cast<int>(text.size());
    // A digit count of 0 still draws one digit, as does any negative count.
    const int n = DigitCount == 0 ? 1 : std::max(1, DigitCount);
    const int p = Spacing;
    const bool dataY = AlongY(DatumDir);
    const bool groupY = AlongY(GroupDir);
    const bool same = dataY == groupY;
    const int E = n * L + (n - 1) * p; // one line when both run the same way
    const int G = n + (n - 1) * p;     // lines when they cross

    int rows, cols;
    if (same) {
        rows = dataY ? 1 : E;
        cols = dataY ? E : 1;
    } else {
        rows = dataY ? G : L;
        cols = dataY ? L : G;
    }
    CmdView->clearContents();
    CmdView->setRowCount(std::max(0, rows));
    CmdView->setColumnCount(std::max(0, cols));
    // Down and left list the options in dataset order; up and right list them reversed, so "ABCD"
    // shows as D, C, B, A.
    const bool inOrder = DatumDir == 'D' || DatumDir == 'L';
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < L; ++j) {
            const QChar ch = text[inOrder ? j : L - 1 - j];
            int r, c;
            if (same) {
                const int pos = i * (L + p) + j;
                r = dataY ? 0 : pos;
                c = dataY ? pos : 0;
            } else {
                const int line = i * (1 + p);
                r = dataY ? line : j;
                c = dataY ? j : line;
            }
            if (r < CmdView->rowCount() && c < CmdView->columnCount()) {
                auto* item = new QTableWidgetItem(QString(ch));
                item->setTextAlignment(Qt::AlignCenter);
                CmdView->setItem(r, c, item);
            }
        }

    // Bounds: the card's own layout of this block, over the dataset's bytes
    // (the card counts one cell per byte of the line).
    GCommandF block;
    block.X = StartX;
    block.Y = StartY;
    block.DatumDir = DatumDir;
    block.GroupDir = GroupDir;
    block.DigitCount = DigitCount;
    block.Spacing = Spacing;
    const GRect extent = block.Extent(static_cast<int>(codec::ToAnsi(text).size()));
    MinX = extent.Left;
    MaxX = extent.Right;
    MinY = extent.Top;
    MaxY = extent.Bottom;
}

void TFmSetupCommandF::Rebuild()
{
    BuildLine();
    Preview();
}

// On a mismatch the user is warned and the caller returns early, so QuestionType or DatasetNo
// keeps its earlier value and Line does not change.
bool TFmSetupCommandF::CheckType(const QString& dataset, char type)
{
    if (TypeFits(dataset, type))
        return true;
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("您所选择的选择题类型与数据不符，请重新选择"), QMessageBox::Ok);
    return false;
}

void TFmSetupCommandF::EditFxChange()
{
    StartX = pub::SpinValue(EditFx);
    Rebuild();
}

void TFmSetupCommandF::EditFyChange()
{
    StartY = pub::SpinValue(EditFy);
    Rebuild();
}

void TFmSetupCommandF::FDatumFlagClick(int item)
{
    // The clamp keeps an unexpected id inside the four-letter table.
    DatumDir = DirectionLetters[std::clamp(item, 0, 3)];
    Rebuild();
}

void TFmSetupCommandF::FBlockFlagClick(int item)
{
    GroupDir = DirectionLetters[std::clamp(item, 0, 3)];
    Rebuild();
}

void TFmSetupCommandF::FDatumSpaceChange()
{
    Spacing = pub::SpinValue(FDatumSpace);
    Rebuild();
}

void TFmSetupCommandF::FDatumCountChange()
{
    // The yellow background and tooltip appear only while the count is 0 and are cleared by any
    // other value.
    DigitCount = pub::SpinValue(FDatumCount);
    const bool zero = DigitCount == 0;
    FDatumCount->setStyleSheet(zero ? QStringLiteral("QSpinBox { background: yellow; }") : QString());
    FDatumCount->setToolTip(zero ? QStringLiteral("数据位数为0，表示该数据块与下一个数据块组合成一位数据，"
                                                  "如此循环直到遇到数据位数为1的数据块时为止")
                                 : QString());
    Rebuild();
}

void TFmSetupCommandF::FProblemTypeClick(int item)
{
    lbdoc->setText(TypeDescription(item));
    // The description follows the clicked radio even when CheckType then refuses the type.
    const char type = TypeLetters[std::clamp(item, 0, 5)];
    if (!CheckType(FData->currentText(), type))
        return;
    QuestionType = type;
    Rebuild();
}

void TFmSetupCommandF::FDataChange(int index)
{
    // The new dataset is checked against the type radio that is checked now; if the check fails,
    // DatasetNo keeps its previous number.
    const int item = FProblemType->checkedId();
    if (!CheckType(FData->currentText(), TypeLetters[std::clamp(item, 0, 5)]))
        return;
    DatasetNo = index + 1;
    Rebuild();
}

void TFmSetupCommandF::BtnOkClick()
{
    // What is still being typed counts, brought within range; the change
    // events rebuild the line and the bounds checked below.
    for (QSpinBox* box : {EditFx, EditFy, FDatumCount, FDatumSpace})
        box->interpretText();
    // The bounds come from the last Rebuild, which interpretText has just brought up to date
    // through the change handlers.
    if (MinX >= 1 && MaxX <= Length && MinY >= 1 && MaxY <= Width) {
        accept();
        return;
    }
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("您所定义的数据块已超过所在卡的范围，请重新定义！"), QMessageBox::Ok);
}

// Returns 0 for a null target, 1 when accepted and 2 otherwise; the target is cleared and given
// the single Line only on acceptance.
int TFmSetupCommandF::Execute(QStringList* target, int startX, int startY)
{
    if (!target)
        return 0;
    EditFx->setValue(startX);
    EditFy->setValue(startY);
    // setValue only signals a change; the position must count even when it equals the old one.
    StartX = pub::SpinValue(EditFx);
    StartY = pub::SpinValue(EditFy);
    Rebuild();
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        target->clear();
        target->push_back(Line);
    }
    return result;
}
