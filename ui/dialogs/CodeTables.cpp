// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/CodeTables.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "ui/frame/Prompts.h"
#include "ui/dialogs/SpinBox.h"
#include "model/Reading.h"

namespace pub {

namespace {
// The display of a code table: the reader's rows (model/Reading.h) eight to a
// column pair, each pair headed "输出字符" / "涂写情况".
CodeTable Build(int set)
{
    // Example: 16 rows give two column pairs, so the table has 4 columns and 9 rows, 36 cells,
    // with the header row first.
    constexpr int kRowsShown = 8;
    int count = 0;
    // count receives the number of rows in the set.
    const GCodeRow* rows = OutputCodeRows(set, &count, nullptr);
    const int pairs = (count + kRowsShown - 1) / kRowsShown;
    CodeTable t{2 * pairs, kRowsShown + 1, {}};
    for (int c = 0; c < pairs; ++c)
        t.Cells << QStringLiteral("输出字符") << QStringLiteral("涂写情况");
    // Cells are filled row by row, so grid row r takes rows r, r + 8, r + 16 and so on of the set,
    // one per column pair.
    for (int r = 0; r < kRowsShown; ++r)
        for (int c = 0; c < pairs; ++c) {
            const GCodeRow& row = rows[c * kRowsShown + r];
            t.Cells << QString(QLatin1Char(row.Out)) << QString::fromLatin1(row.Pattern);
        }
    return t;
}
} // namespace

const CodeTable& OutputCodeTable(int set)
{
    // As function-local statics, the three tables are built once, on the first call, whatever set
    // is asked for, and the references stay valid for the rest of the program.
    static const CodeTable one = Build(1);
    static const CodeTable two = Build(2);
    static const CodeTable three = Build(3);
    // Any set other than 1 or 2, including 0 or 4, gets table 3.
    return set == 1 ? one : set == 2 ? two : three;
}

QString CodeSet4Text()
{
    // One ordinary space and three no-break spaces give this paragraph's first line a
    // four-character indent, like the four spaces that open the first paragraph.
    const QString nbsp3(3, QChar(0x00A0));
    return QStringList{
        QStringLiteral("MAYSTAR兼容输出代码(“＋ 4/”):"),
        QString(),
        QStringLiteral("    在信息组的信息点不超过7个时，输出结果中每个信"),
        QStringLiteral("息点对应一个二进制位，当信息点被选中时，相应的二"),
        QStringLiteral("进制位值为“1”，否则值为“0”。"),
        QString(),
        QStringLiteral(" ") + nbsp3 + QStringLiteral("每个信息组对应一个二进制数，其中，第一信息点"),
        QStringLiteral("为低位，第二信息点为第二位，依次类推，最大位数为"),
        QStringLiteral("七位。将该二进制数转化为十六进制后，加30H后所对应"),
        QStringLiteral("ASCII字符即为输出结果字符串中的字符。"),
    }.join(QLatin1Char('\n'));
}

QString CharItemCaption(int item)
{
    // Item 0 is code 32, the space, so its caption is a space followed by 空格; item 33 is 'A', a
    // letter, which is shown alone. A character missing from the table shows without a name.
    const QChar c(32 + item);
    if (c.isLetterOrNumber())
        return QString(c);
    static const QHash<ushort, QString> names = {
        {' ', "空格"}, {'!', "叹号"}, {'"', "双引号"}, {'#', "井号"}, {'$', "美元号"},
        {'%', "百分号"}, {'&', "和符号"}, {'\'', "单引号"}, {'(', "左括号"}, {')', "右括号"},
        {'*', "星号"}, {'+', "加号"}, {',', "逗号"}, {'-', "减号"}, {'.', "句点"},
        {'/', "左斜杠"}, {':', "冒号"}, {';', "分号"}, {'<', "小于号"}, {'=', "等于号"},
        {'>', "大于号"}, {'?', "问题"}, {'@', "AT号"}, {'[', "左方括号"}, {'\\', "右斜杠"},
        {']', "右方括号"}, {'^', "尖号"}, {'_', "下划线"}, {'`', "左单引号"}, {'{', "左花括号"},
        {'|', "竖线"}, {'}', "右花括号"}, {'~', "波浪线"},
    };
    return QString(c) + names.value(c.unicode());
}

void SetUpDialog(QDialog* dialog, const QString& caption, int width, int height,
    const QStringList& families, int pixelSize, bool onTop)
{
    InitResources();
    dialog->setWindowTitle(caption);
    // A dialog with the fixed-size hint, kept above other windows when onTop is set.
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    dialog->setWindowFlags(flags);
    dialog->setFixedSize(width, height);
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    dialog->setFont(f);
    // Centred on the primary screen's free area: an 856 by 489 dialog has its top-left put 428
    // pixels left of and 244 above that area's centre. Without a primary screen, the position is
    // left to the system.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        dialog->move(r.center() - QPoint(width / 2, height / 2));
    }
}

void AddOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, int x, int y,
    const char* okName, const char* cancelName)
{
    // Cancel sits 112 pixels to the right of OK, leaving 15 pixels between the 97-wide buttons.
    // Only Cancel is wired here, to reject; the caller connects OK.
    ok = new QPushButton(QStringLiteral("确定(&O)"), dialog);
    ok->setObjectName(QLatin1String(okName));
    ok->setGeometry(x, y, 97, 33);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel = new QPushButton(QStringLiteral("取消(&C)"), dialog);
    cancel->setObjectName(QLatin1String(cancelName));
    cancel->setGeometry(x + 112, y, 97, 33);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

TSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi)
{
    auto* s = new TSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    return s;
}

int SpinValue(const QSpinBox* spin)
{
    // For the dialogs' own TSpinBox the typed text decides. A plain QSpinBox counts an empty or
    // blank text as 0 and otherwise gives value().
    if (auto* own = qobject_cast<const TSpinBox*>(spin))
        return own->TextValue();
    return spin->text().trimmed().isEmpty() ? 0 : spin->value();
}

QString Literal(const QString& caption)
{
    QString s = caption;
    // Each "&" is doubled, so "A&B" shows as A&B instead of underlining B.
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The forms were drawn with Windows' Song faces and Tahoma. Where those are
// missing, WenQuanYi Micro Hei takes the Chinese text, its Mono cut the text
// that must keep columns, and DejaVu the Latin-first text.
QStringList SongTi()
{
    return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")};
}

QStringList NSimSun()
{
    // 新宋体 is the fixed-pitch Song: command lines in the list keep their columns.
    return {QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
        QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("DejaVu Sans Mono")};
}

QStringList Tahoma()
{
    return {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC")};
}

QStringList FixedPitch()
{
    return {QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("NSimSun"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono")};
}

QFont FixedPitchFont(int pixelSize)
{
    QFont f;
    f.setFamilies(FixedPitch());
    // The style hint and fixed pitch let Qt fall back to a monospace face when none of the listed
    // families is installed.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace pub
