// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/BlockDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/document/Codec.h"
#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "ui/dialogs/SpinBox.h"
#include "model/Command.h"
#include "model/Commandf.h"

// A radio id indexes this table directly, so its order must follow the buttons made from dirs in
// the constructor. The data group starts on id 1, 下, giving 'L', and the group direction on id 3,
// 右, giving 'D'; these match the header's starting values.
const char TBlockDialog::DirectionLetters[4] = {'R', 'L', 'U', 'D'};
// Indexed by the type radio id, in the same order as the six buttons and the texts of
// TypeDescription: id 0 (标准单选) is 'S' and id 4 (标准BCD码) is 'B'.
const char TBlockDialog::TypeLetters[6] = {'S', 's', 'M', 'm', 'B', 'b'};

namespace {

// Lays the items out row by row, `columns` to a row, and each button's id is its index: six items
// in three columns give ids 0 to 2 on the first row and 3 to 5 on the second. The group is
// parented to owner and is exclusive by default, so exactly one button stays checked, starting
// with `chosen`.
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

} // namespace

// item is a type radio id; an id outside 0..5 yields an empty text, which clears the label that
// shows it.
QString TBlockDialog::TypeDescription(int item)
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

// k counts the non-space characters, so "A B C D" (7 characters, 3 spaces) gives 4. More than 62
// suits no type. The BCD types need each of 8, 4, 2 and 1 somewhere in the text, so "1248" and
// "8421" fit and "1234" does not. 's', 'M' and 'm' allow at most 7, and 'S' takes anything up to
// 62.
bool TBlockDialog::TypeFits(const QString& dataset, char type)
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

// Numbers follow list order from 1, and each text goes through codec::ToAnsi: {"ABCD", "1248"}
// becomes (1, "ABCD") and (2, "1248").
std::vector<TBlockDialog::Dataset> TBlockDialog::Numbered(const QStringList& texts)
{
    std::vector<Dataset> list;
    for (int i = 0; i < texts.size(); ++i)
        list.push_back(Dataset{i + 1, codec::ToAnsi(texts[i])});
    return list;
}

TBlockDialog::TBlockDialog(QWidget* owner, int width, int length, const QStringList& datasets)
    : TBlockDialog(owner, width, length, Numbered(datasets))
{
}

TBlockDialog::TBlockDialog(QWidget* owner, int width, int length, const std::vector<Dataset>& datasets)
    : QDialog(owner), Length(length), Width(width), datasets_(datasets)
{
    setObjectName(QStringLiteral("FmSetupCommandF"));
    pub::SetUpDialog(this, QStringLiteral("数据块设置"), 856, 489, pub::SongTi(), 12, true);

    auto* start = new QGroupBox(QStringLiteral("起始位置"), this);
    start->setGeometry(8, 6, 420, 86);
    auto* lx = new QLabel(QStringLiteral("横坐标："), start);
    lx->move(10, 24);
    // The X box is bounded by length and the Y box by width; std::max keeps each range non-empty
    // when a card size is 0 or less.
    EditFx = pub::MakeSpin(start, "EditFx", 1, std::max(1, length));
    EditFx->setGeometry(64, 20, 64, 22);
    auto* ly = new QLabel(QStringLiteral("纵坐标："), start);
    ly->move(10, 54);
    EditFy = pub::MakeSpin(start, "EditFy", 1, std::max(1, width));
    EditFy->setGeometry(64, 50, 64, 22);
    lx->setBuddy(EditFx);
    ly->setBuddy(EditFy);
    auto* note = new QLabel(QStringLiteral("是面对信息卡，使同步块处于下方，信\n息卡的左下方即为坐标原点（1，1），\n"
                                           "本软件所有的坐标均按此方法定位。"), start);
    note->setGeometry(140, 16, 272, 60);

    auto* datumBox = new QGroupBox(QStringLiteral("数据延伸方向"), this);
    datumBox->setGeometry(8, 96, 206, 52);
    const QStringList dirs = {QStringLiteral("上"), QStringLiteral("下"), QStringLiteral("左"), QStringLiteral("右")};
    FDatumFlag = Radios(this, datumBox, dirs, 4, 1);
    auto* groupBox = new QGroupBox(QStringLiteral("数据组延伸方向"), this);
    groupBox->setGeometry(222, 96, 206, 52);
    FBlockFlag = Radios(this, groupBox, dirs, 4, 3);
    // Both groups offer 上, 下, 左 and 右: each button says whose it is.
    for (const auto& [group, title] : {std::pair{FDatumFlag, datumBox->title()}, std::pair{FBlockFlag, groupBox->title()}})
        for (QAbstractButton* b : group->buttons())
            b->setAccessibleName(title + QStringLiteral("：") + b->text());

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
    // With no datasets given, six stock ones numbered 1 to 6 are used, so datasets_ is never
    // empty; the indexing by DatasetIndex below and in Preview relies on that.
    if (datasets_.empty())
        datasets_ = Numbered({"ABCD", "1248", "8421", "123456789", "0123456789", "0123456789X"});
    for (std::size_t i = 0; i < datasets_.size(); ++i)
        FData->addItem(DatasetText(static_cast<int>(i)));
    FData->setCurrentIndex(0);

    auto* countBox = new QGroupBox(QStringLiteral("数据位数"), this);
    countBox->setGeometry(222, 320, 206, 56);
    // The range 0..62 matches the 62-character limit of TypeFits; 0 has its own meaning, which
    // FDatumCountChange marks.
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
    // The starting 26 by 16 grid is only a first size; Preview sets the row and column counts from
    // the block's extent each time.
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

    LineText = new QLabel(this);
    LineText->setObjectName(QStringLiteral("LineText"));
    LineText->setGeometry(8, 448, 420, 26);
    LineText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LineText->setFont(pub::FixedPitchFont(12));

    pub::AddOkCancel(this, BtnOk, BtnCancel, 640, 448);
    connect(BtnOk, &QPushButton::clicked, this, &TBlockDialog::BtnOkClick);

    // Start at the card's far corner until Execute places the block.
    EditFx->setValue(EditFx->maximum());
    EditFy->setValue(EditFy->maximum());
    // The change handlers are connected only further down, so the setValue calls above reach none
    // of them. The working values are copied here by hand, and Rebuild runs once with all of them
    // set.
    StartX = pub::SpinValue(EditFx);
    StartY = pub::SpinValue(EditFy);
    DatumDir = DirectionLetters[FDatumFlag->checkedId()];
    GroupDir = DirectionLetters[FBlockFlag->checkedId()];
    QuestionType = TypeLetters[FProblemType->checkedId()];
    // currentIndex is -1 for an empty box; the max keeps the index usable for datasets_.
    DatasetIndex = std::max(0, FData->currentIndex());
    DatasetNo = datasets_[static_cast<std::size_t>(DatasetIndex)].Number;
    DigitCount = pub::SpinValue(FDatumCount);
    Spacing = pub::SpinValue(FDatumSpace);
    lbdoc->setText(TypeDescription(FProblemType->checkedId()));
    Rebuild();

    connect(EditFx, &QSpinBox::valueChanged, this, &TBlockDialog::EditFxChange);
    connect(EditFy, &QSpinBox::valueChanged, this, &TBlockDialog::EditFyChange);
    connect(FDatumFlag, &QButtonGroup::idClicked, this, &TBlockDialog::FDatumFlagClick);
    connect(FBlockFlag, &QButtonGroup::idClicked, this, &TBlockDialog::FBlockFlagClick);
    connect(FDatumSpace, &QSpinBox::valueChanged, this, &TBlockDialog::FDatumSpaceChange);
    connect(FDatumCount, &QSpinBox::valueChanged, this, &TBlockDialog::FDatumCountChange);
    connect(FProblemType, &QButtonGroup::idClicked, this, &TBlockDialog::FProblemTypeClick);
    connect(FData, &QComboBox::currentIndexChanged, this, &TBlockDialog::FDataChange);
}

TBlockDialog::~TBlockDialog()
{
    // Closing a shown dialog takes the focus from a box, which would reach the
    // change handlers after the working values are gone.
    for (QSpinBox* box : {EditFx, EditFy, FDatumCount, FDatumSpace})
        box->disconnect(this);
}

// Gives back the dataset's bytes as text through codec::FromAnsi; an index outside datasets_ gives
// an empty string.
QString TBlockDialog::DatasetText(int index) const
{
    return index >= 0 && index < static_cast<int>(datasets_.size())
        ? codec::FromAnsi(datasets_[static_cast<std::size_t>(index)].Bytes)
        : QString();
}

// The line is built from the working values alone, never from the boxes, so each handler must
// store its value before it calls Rebuild.
void TBlockDialog::BuildLine()
{
    Line = QString::fromStdString(GCommandF::Line(StartX, StartY, DatumDir, QuestionType, DatasetNo,
        DigitCount, GroupDir, Spacing));
    LineText->setText(QStringLiteral("命令行：") + Line);
}

void TBlockDialog::Preview()
{
    // The block as the card will read the line OK writes, laid out by the
    // card's own rule over the dataset's bytes: one cell per byte.
    GCommandF block;
    // The line just built is read back with the card's parser. The extent and the cells come from
    // that parse, so the preview shows only what the written line would produce.
    const bool read = block.Parse(codec::ToAnsi(Line));
    const std::string& bytes = datasets_[static_cast<std::size_t>(DatasetIndex)].Bytes;
    // One option per byte of the dataset: "ABCD" gives 4.
    const int options = static_cast<int>(bytes.size());
    CmdView->clearContents();
    if (!read) {
        CmdView->setRowCount(0);
        CmdView->setColumnCount(0);
        MinX = MinY = 0; // OK refuses a line the card cannot read
        MaxX = MaxY = -1;
        emit Laid({});
        return;
    }
    const GRect extent = block.Extent(options);
    MinX = extent.Left;
    MaxX = extent.Right;
    MinY = extent.Top;
    MaxY = extent.Bottom;
    // Turned as the card view is: the largest X in the top row, the largest Y
    // in the leftmost column.
    CmdView->setRowCount(MaxX - MinX + 1);
    CmdView->setColumnCount(MaxY - MinY + 1);
    QList<QPair<QPoint, QString>> laid;
    block.ForEachCell(options, [&](int, int j, int x, int y) {
        const unsigned char b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(j)]);
        // Bytes below 128 are shown as themselves; a higher byte is decoded on its own through
        // codec::FromAnsi.
        const QString glyph = b < 128 ? QString(QChar(b)) : codec::FromAnsi(std::string(1, static_cast<char>(b)));
        auto* item = new QTableWidgetItem(glyph);
        item->setTextAlignment(Qt::AlignCenter);
        CmdView->setItem(MaxX - x, MaxY - y, item);
        // The signal carries card coordinates, not table positions.
        laid.append({QPoint(x, y), glyph});
    });
    emit Laid(laid);
}

// Every change handler ends here; BuildLine must run first because Preview parses Line.
void TBlockDialog::Rebuild()
{
    BuildLine();
    Preview();
}

// On a mismatch the user is warned and false comes back; the caller then puts its control back on
// the value already in use.
bool TBlockDialog::CheckType(const QString& dataset, char type)
{
    if (TypeFits(dataset, type))
        return true;
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("您所选择的选择题类型与数据不符，请重新选择"), QMessageBox::Ok);
    return false;
}

// SpinValue is read rather than the signal's argument so that text still being typed counts, with
// an empty box as 0.
void TBlockDialog::EditFxChange()
{
    StartX = pub::SpinValue(EditFx);
    Rebuild();
}

void TBlockDialog::EditFyChange()
{
    StartY = pub::SpinValue(EditFy);
    Rebuild();
}

void TBlockDialog::FDatumFlagClick(int item)
{
    // The clamp keeps any id within the four letters; Radios gives ids 0 to 3.
    DatumDir = DirectionLetters[std::clamp(item, 0, 3)];
    Rebuild();
}

void TBlockDialog::FBlockFlagClick(int item)
{
    GroupDir = DirectionLetters[std::clamp(item, 0, 3)];
    Rebuild();
}

void TBlockDialog::FDatumSpaceChange()
{
    Spacing = pub::SpinValue(FDatumSpace);
    Rebuild();
}

void TBlockDialog::FDatumCountChange()
{
    DigitCount = pub::SpinValue(FDatumCount);
    // A count of 0 turns the box yellow and gives it a tooltip; any other count clears both by
    // setting them empty.
    const bool zero = DigitCount == 0;
    FDatumCount->setStyleSheet(zero ? QStringLiteral("QSpinBox { background: yellow; }") : QString());
    FDatumCount->setToolTip(zero ? QStringLiteral("数据位数为0，表示该数据块与下一个数据块组合成一位数据，"
                                                  "如此循环直到遇到数据位数为1的数据块时为止")
                                 : QString());
    Rebuild();
}

void TBlockDialog::FProblemTypeClick(int item)
{
    // The group is exclusive, so by the time idClicked arrives the clicked button is already
    // checked; a refusal must check the old one again.
    const char type = TypeLetters[std::clamp(item, 0, 5)];
    if (!CheckType(DatasetText(DatasetIndex), type)) {
        // The choice goes back to the type that will be written.
        const int kept = static_cast<int>(std::find(TypeLetters, TypeLetters + 6, QuestionType) - TypeLetters);
        if (QAbstractButton* b = FProblemType->button(kept))
            b->setChecked(true);
        lbdoc->setText(TypeDescription(kept));
        return;
    }
    lbdoc->setText(TypeDescription(item));
    QuestionType = type;
    Rebuild();
}

void TBlockDialog::FDataChange(int index)
{
    // Index -1 comes when the box is emptied; it and any index past datasets_ are ignored.
    if (index < 0 || index >= static_cast<int>(datasets_.size()))
        return;
    if (!CheckType(DatasetText(index), QuestionType)) {
        // The box goes back to the dataset that will be written.
        const QSignalBlocker quiet(FData);
        FData->setCurrentIndex(DatasetIndex);
        return;
    }
    DatasetIndex = index;
    DatasetNo = datasets_[static_cast<std::size_t>(index)].Number;
    Rebuild();
}

void TBlockDialog::BtnOkClick()
{
    // What is still being typed counts, brought within range; the change
    // events rebuild the line and the bounds checked below.
    for (QSpinBox* box : {EditFx, EditFy, FDatumCount, FDatumSpace})
        box->interpretText();
    // The block fits when every cell lies within 1..Length in X and 1..Width in Y. On a card of
    // length 40, a block whose MaxX is 42 is refused and the dialog stays open.
    if (MinX >= 1 && MaxX <= Length && MinY >= 1 && MaxY <= Width) {
        accept();
        return;
    }
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("您所定义的数据块已超过所在卡的范围，请重新定义！"), QMessageBox::Ok);
}

int TBlockDialog::Execute(QStringList* target, int startX, int startY)
{
    // A null target shows nothing and returns 0.
    if (!target)
        return 0;
    EditFx->setValue(startX);
    EditFy->setValue(startY);
    // setValue only signals a change; the position must count even when it equals the old one.
    StartX = pub::SpinValue(EditFx);
    StartY = pub::SpinValue(EditFy);
    Rebuild();
    // Any result other than Accepted, including closing the window, counts as Cancel and gives 2.
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        // On OK the list is replaced by the single line, whatever it held before.
        target->clear();
        target->push_back(Line);
    }
    return result;
}
