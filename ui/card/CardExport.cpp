// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/CardExport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>

#include "ui/card/CardPainter.h"
#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "ui/dialogs/CodeTables.h"
#include "model/Form.h"

namespace {

// Pictures are made at the screen's usual 96 pixels per inch: one card pixel
// is one picture pixel, and a PDF page is as large as the card on screen.
constexpr int kDotsPerInch = 96;

QString CardTitle(const GForm& card)
{
    const char letter = card.Letter();
    return letter ? QStringLiteral("格式") + codec::FromAnsi(std::string(1, letter)) : QStringLiteral("公用格式");
}

bool PaintPng(const GForm& card, TCardPainter& painter, QByteArray& bytes)
{
    QImage image(painter.CardSize(card), QImage::Format_RGB32);
    if (image.isNull())
        return false;
    image.setDotsPerMeterX(qRound(kDotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(kDotsPerInch / 0.0254));
    image.fill(Qt::white);
    {
        QPainter p(&image);
        painter.PaintCard(p, card);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG");
}

bool PaintSvg(const GForm& card, TCardPainter& painter, QByteArray& bytes)
{
    const QSize size = painter.CardSize(card);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(kDotsPerInch);
    svg.setTitle(CardTitle(card));
    svg.setDescription(QStringLiteral("Velquor"));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    painter.PaintCard(p, card);
    if (!p.end())
        return false;
    // The generator gives the picture's size in millimetres, which viewers
    // turn back into pixels at differing resolutions; in plain pixels every
    // viewer shows the card at its size on screen.
    const qsizetype head = bytes.indexOf("<svg ");
    const qsizetype box = bytes.indexOf(" viewBox=", head);
    if (head >= 0 && box > head)
        bytes.replace(head, box - head,
            QStringLiteral("<svg width=\"%1\" height=\"%2\"").arg(size.width()).arg(size.height()).toUtf8());
    return true;
}

bool PaintPdf(const GForm& card, TCardPainter& painter, QByteArray& bytes)
{
    const QSize size = painter.CardSize(card);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setResolution(kDotsPerInch);
    pdf.setTitle(CardTitle(card));
    pdf.setCreator(QStringLiteral("Velquor"));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The page is the card: its size in millimetres at 96 pixels per inch.
    const double mmPerPixel = 25.4 / kDotsPerInch;
    pdf.setPageSize(QPageSize(QSizeF(size.width() * mmPerPixel, size.height() * mmPerPixel),
        QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    QPainter p;
    if (!p.begin(&pdf))
        return false;
    // The page may have come out a fraction smaller than asked: fit the card to it.
    const QSize page(pdf.width(), pdf.height());
    if (page.width() < size.width() || page.height() < size.height())
        PaintCardFitted(card, p, QRectF(QPointF(0, 0), QSizeF(page)));
    else
        painter.PaintCard(p, card);
    return p.end();
}

} // namespace

QString CardPictureKind(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("svg") || suffix == QLatin1String("pdf"))
        return suffix;
    return QString();
}

QFont CardFont()
{
    QFont font;
    font.setFamilies(pub::NSimSun());
    font.setPixelSize(13);
    return font;
}

bool ExportCard(const GForm& card, const QString& path, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString kind = CardPictureKind(path);
    if (kind.isEmpty())
        return fail(QStringLiteral("图片文件名应以 .png、.svg 或 .pdf 结尾。"));
    if (!card.SizeCommand || card.ColCount <= 0 || card.RowCount <= 0)
        return fail(QStringLiteral("这个格式没有卡片尺寸，无法画出卡片。"));

    QFont font = CardFont();
    // An SVG names one face for its text: the one the card is drawn in here,
    // rather than the first wished for, which the viewer may lack.
    if (kind == QLatin1String("svg"))
        font.setFamilies(QStringList{QFontInfo(font).family()} + font.families());
    TCardPainter painter(font, 1.0);
    QByteArray bytes;
    const bool painted = kind == QLatin1String("png") ? PaintPng(card, painter, bytes)
        : kind == QLatin1String("svg")                ? PaintSvg(card, painter, bytes)
                                                      : PaintPdf(card, painter, bytes);
    if (!painted || bytes.isEmpty())
        return fail(QStringLiteral("卡片图片无法生成。"));
    const QString error = WriteFileSafely(path, bytes);
    if (!error.isEmpty()) {
        // The save message speaks of saving, over two lines; its reason is the second.
        const QString reason = error.section(QLatin1Char('\n'), 1).trimmed();
        return fail(QStringLiteral("图片无法写入（%1）。").arg(reason));
    }
    return true;
}

void PaintCardFitted(const GForm& card, QPainter& painter, const QRectF& target)
{
    TCardPainter cards(CardFont(), 1.0);
    const QSize size = cards.CardSize(card);
    if (size.isEmpty() || target.isEmpty())
        return;
    const double scale = std::min(target.width() / size.width(), target.height() / size.height());
    const QSizeF drawn(size.width() * scale, size.height() * scale);
    painter.save();
    painter.translate(target.left() + (target.width() - drawn.width()) / 2,
        target.top() + (target.height() - drawn.height()) / 2);
    painter.scale(scale, scale);
    cards.PaintCard(painter, card);
    painter.restore();
}

bool PrintCard(const GForm& card, QPagedPaintDevice& device)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    // The device's width and height are its printable area, whose corner is
    // the painter's origin.
    PaintCardFitted(card, p, QRectF(0, 0, device.width(), device.height()));
    return p.end();
}
