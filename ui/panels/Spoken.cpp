// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/panels/Spoken.h"

#include <string>

#include "ui/document/Codec.h"
#include "model/Commandd.h"
#include "model/Commande.h"
#include "model/Commandf.h"
#include "model/Commandg.h"
#include "model/Commandl.h"
#include "model/Commandm.h"
#include "model/Commandplus.h"
#include "model/Commandt.h"
#include "model/Commandx.h"
#include "model/Form.h"

namespace {

// Pads to a width of two with zeros, so 5 gives "05"; wider numbers are not cut, so 123 stays
// "123".
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Same as TwoDigits at width three: 7 gives "007".
QString ThreeDigits(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Decodes the single byte through the same codec as the file's text, so a format letter reads as
// the file holds it.
QString Letter(char c)
{
    return codec::FromAnsi(std::string(1, c));
}

// A character written for the reader, quoted so that "." and " " are heard.
QString Quoted(char c)
{
    return c == ' ' ? QStringLiteral("空格") : QStringLiteral("“") + Letter(c) + QStringLiteral("”");
}

} // namespace

// `index` counts from zero, but the spoken number counts from one: the block at position 0 is read
// as "数据块 1". A question type of byte zero is read as "?".
QString SpokenBlock(int index, const GCommandF& f)
{
    return QStringLiteral("数据块 %1：X %2，Y %3，%4 型，数据集 %5")
        .arg(index + 1)
        .arg(ThreeDigits(f.X), TwoDigits(f.Y))
        .arg(QLatin1Char(f.QuestionType ? f.QuestionType : '?'))
        .arg(TwoDigits(f.DatasetNo));
}

// Gives a readable wording for each known command letter. A null object or an unknown letter falls
// back to the line's own decoded text.
QString SpokenLine(const GForm* card, const GCommand* object, const std::string& text)
{
    const QString raw = codec::FromAnsi(text);
    if (!object)
        return raw;
    switch (object->GetLetter()) {
    // The block number comes from the object's position in the card's Blocks. With no card, or an
    // object not found there, the raw line is used instead.
    case 'F':
        if (card)
            for (std::size_t i = 0; i < card->Blocks.size(); ++i)
                if (card->Blocks[i].get() == object)
                    return SpokenBlock(static_cast<int>(i), static_cast<const GCommandF&>(*object));
        return raw;
    case 'T': {
        const auto& t = static_cast<const GCommandT&>(*object);
        return QStringLiteral("格式标志 %1：X %2，Y %3").arg(Letter(t.FormatLetter), ThreeDigits(t.X), TwoDigits(t.Y));
    }
    case 'M': {
        const auto& m = static_cast<const GCommandM&>(*object);
        // Reads the line's span from LowY to HighY, whatever order its ends were given in.
        return QStringLiteral("检测点线：X %1，Y %2 到 %3").arg(ThreeDigits(m.X), TwoDigits(m.LowY()), TwoDigits(m.HighY()));
    }
    case 'L': {
        const auto& l = static_cast<const GCommandL&>(*object);
        return QStringLiteral("卡片尺寸：长度 %1，宽度 %2，搓纸标志位 %3").arg(l.Length).arg(l.Width).arg(l.FeedMark);
    }
    case 'D': {
        const auto& d = static_cast<const GCommandD&>(*object);
        return QStringLiteral("数据集 %1：%2").arg(TwoDigits(d.Number), codec::FromAnsi(d.Chars));
    }
    case 'G': {
        const auto& g = static_cast<const GCommandG&>(*object);
        return QStringLiteral("灰度：检测点线 %1，信息点 %2，单选 %3，多选 %4")
            .arg(g.CheckGrey).arg(g.PointGrey).arg(g.SingleGrey).arg(g.MultiGrey);
    }
    // Both output characters are quoted, so a blank one is read as "空格" rather than being lost.
    case '+': {
        const auto& p = static_cast<const GCommandPlus&>(*object);
        return QStringLiteral("输出代码：代码集 %1，未填涂 %2，填涂错误 %3")
            .arg(p.CodeSet)
            .arg(Quoted(p.BlankChar), Quoted(p.ErrorChar));
    }
    case 'E':
        return QStringLiteral("默认格式 %1").arg(Letter(static_cast<const GCommandE&>(*object).DefaultLetter));
    case 'X': {
        const auto& x = static_cast<const GCommandX&>(*object);
        return QStringLiteral("格式 %1 输出为 %2").arg(Letter(x.FromLetter), Letter(x.ToLetter));
    }
    default:
        return raw;
    }
}
