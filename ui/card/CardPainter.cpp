// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/CardPainter.h"

#include <QFontInfo>
#include <QPaintEngine>
#include <QScopeGuard>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/document/Codec.h"
#include "model/Form.h"

namespace {

int Scaled(int base, double zoom) { return static_cast<int>(std::lround(base * zoom)); }

// An inset of at least one pixel that still leaves at least one pixel of the
// cell between the two sides.
int Inset(int base, double zoom, int size)
{
    return std::max(0, std::min(std::max(1, Scaled(base, zoom)), (size - 1) / 2));
}

QString GlyphText(const CardCell& cell)
{
    const int g = cell.Glyph;
    if (cell.Kind == NumberCell) {
        // Coordinates have at most three digits.
        const int n = g < 10 ? 1 : g < 100 ? 2 : 3;
        return QString::number(g).left(n);
    }
    if (g >= 0 && g < 128)
        return QString(QChar(g));
    return codec::FromAnsi(std::string(1, static_cast<char>(g)));
}

// The outline of `r`, one pixel wide, inside `r`.
void Outline(QPainter& p, const QRect& r, const QColor& colour)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    if (r.width() <= 2 || r.height() <= 2) {
        p.fillRect(r, colour);
        return;
    }
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
}

} // namespace

QColor TCardPainter::SelectionTint(const QColor& highlight)
{
    const QColor h = highlight.toRgb();
    const QColor tint((h.red() + 256) / 2, (h.green() + 256) / 2, (h.blue() + 256) / 2);
    if (tint.lightness() <= MaxTintLightness)
        return tint;
    const QColor hsl = tint.toHsl();
    return QColor(QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), MaxTintLightness).rgb());
}

TCardPainter::Metrics TCardPainter::Metrics::At(double zoom)
{
    Metrics m;
    m.Zoom = zoom;
    m.CellW = std::max(4, Scaled(CellWidth, zoom));
    m.CellH = std::max(3, Scaled(CellHeight, zoom));
    m.PitchX = m.CellW + GridLine;
    m.PitchY = m.CellH + GridLine;
    m.Frame = Inset(FrameInset, zoom, std::min(m.CellW, m.CellH));
    m.BarX = Inset(BarInsetX, zoom, m.CellW);
    m.BarY = Inset(BarInsetY, zoom, m.CellH);
    m.Dot = std::max(1, std::min(Scaled(DotSize, zoom), std::min(m.CellW, m.CellH) - 2));
    return m;
}

TCardPainter::TCardPainter(const QFont& font, double zoom) : baseFont_(font)
{
    m_ = Metrics::At(zoom);
    SetFont(font);
}

void TCardPainter::SetZoom(double zoom)
{
    if (zoom == m_.Zoom)
        return;
    m_ = Metrics::At(zoom);
    SetFont(baseFont_);
}

void TCardPainter::SetFont(const QFont& font)
{
    baseFont_ = font;
    scaledFont_ = font;
    cache_.clear();
    if (m_.Zoom == 1.0) {
        glyphs_ = true;
        return;
    }
    // The card's font scales with the cells, whether it was given in points or pixels.
    const int base = QFontInfo(font).pixelSize();
    const int px = std::max(1, Scaled(base, m_.Zoom));
    scaledFont_.setPixelSize(px);
    glyphs_ = px >= std::min(MinGlyphPixels, base);
}

QSize TCardPainter::CardSize(const GForm& card) const
{
    return QSize(std::max(0, card.ColCount) * m_.PitchX, std::max(0, card.RowCount) * m_.PitchY);
}

void TCardPainter::PaintCard(QPainter& p, const GForm& card)
{
    if (card.ColCount <= 0 || card.RowCount <= 0)
        return;
    Look look;
    look.ShowSelection = false;
    PaintCells(p, card, QRect(QPoint(0, 0), QPoint(card.ColCount - 1, card.RowCount - 1)),
        QPoint(0, 0), look);
}

void TCardPainter::PaintCells(QPainter& p, const GForm& card, const QRect& cells,
    const QPoint& origin, const Look& look)
{
    const int c0 = std::max(0, cells.left()), c1 = std::min(card.ColCount - 1, cells.right());
    const int r0 = std::max(0, cells.top()), r1 = std::min(card.RowCount - 1, cells.bottom());
    if (c0 > c1 || r0 > r1)
        return;
    // Text on a printer or in a vector file stays text; on screen and in
    // images it comes from the cache.
    direct_ = !p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster;
    overPicture_ = look.Backdrop && !look.Backdrop->isNull();
    const QScopeGuard plain([this] { overPicture_ = false; });
    if (!direct_)
        p.setFont(scaledFont_);

    const int px = m_.PitchX, py = m_.PitchY, cw = m_.CellW, ch = m_.CellH;
    const int x0 = origin.x() + c0 * px, y0 = origin.y() + r0 * py;
    const int w = (c1 - c0 + 1) * px, h = (r1 - r0 + 1) * py;

    // One white field, then the grid lines right of and below every cell.
    const QColor white(WhiteRgb), line(LineRgb);
    // The scanned card shows through the body in place of the white field;
    // the header stays white.
    const int bc0 = std::max(1, c0), br0 = std::max(1, r0);
    if (look.Backdrop && !look.Backdrop->isNull() && bc0 <= c1 && br0 <= r1) {
        const QRect target(origin.x() + bc0 * px, origin.y() + br0 * py, (c1 - bc0 + 1) * px, (r1 - br0 + 1) * py);
        if (r0 == 0)
            p.fillRect(QRect(x0, y0, w, py), white);
        if (c0 == 0)
            p.fillRect(QRect(x0, target.top(), px, target.height()), white);
        const double s = look.BackdropScale;
        if (s == 1.0)
            p.drawPixmap(target.topLeft(), *look.Backdrop, QRect(bc0 * px, br0 * py, target.width(), target.height()));
        else
            p.drawPixmap(QRectF(target), *look.Backdrop,
                QRectF(bc0 * px * s, br0 * py * s, target.width() * s, target.height() * s));
    } else {
        p.fillRect(QRect(x0, y0, w, h), white);
    }
    for (int c = c0; c <= c1; ++c)
        p.fillRect(QRect(origin.x() + c * px + cw, y0, GridLine, h), line);
    for (int r = r0; r <= r1; ++r)
        p.fillRect(QRect(x0, origin.y() + r * py + ch, w, GridLine), line);

    // Body cells inside a range being selected take the highlight first.
    QRect range = look.Range.normalized() & QRect(QPoint(std::max(1, c0), std::max(1, r0)), QPoint(c1, r1));
    if (!look.Range.isEmpty() && range.isValid()) {
        for (int c = range.left(); c <= range.right(); ++c)
            for (int r = range.top(); r <= range.bottom(); ++r)
                p.fillRect(QRect(origin.x() + c * px, origin.y() + r * py, cw, ch), look.Highlight);
    }

    // Objects column by column, the order the cell map is kept in.
    const GMarks* marks = look.Marks && !look.Marks->empty() ? look.Marks : nullptr;
    for (int c = c0; c <= c1; ++c) {
        const int x = origin.x() + c * px;
        for (int r = r0; r <= r1; ++r) {
            const CardCell cell = card.CellAt(c, r);
            if (cell.Kind == EmptyCell)
                continue;
            const QRect rect(x, origin.y() + r * py, cw, ch);
            DrawCell(p, cell, rect, look.ShowSelection && cell.Marked, look.Selected);
            if (marks && marks->count({c, r}))
                DrawMark(p, cell, rect);
        }
    }

    // While blocks are re-ordered the ones still to take stay selected; each
    // block already taken shows its place on its top-left cell.
    if (look.ShowOrder)
        for (const auto& f : card.Blocks) {
            if (f->IsSelected())
                continue;
            const GRect g = f->GetGridRect();
            if (g.Left >= c0 && g.Left <= c1 && g.Top >= r0 && g.Top <= r1)
                DrawOrder(p, QRect(origin.x() + g.Left * px, origin.y() + g.Top * py, cw, ch), f->Ordinal + 1);
        }

    if (look.FocusCol > 0 && look.FocusRow > 0 && look.FocusCol >= c0 && look.FocusCol <= c1
        && look.FocusRow >= r0 && look.FocusRow <= r1) {
        const QRect f(origin.x() + look.FocusCol * px, origin.y() + look.FocusRow * py, cw, ch);
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(f.adjusted(0, 0, -1, -1));
    }
}

void TCardPainter::DrawCell(QPainter& p, const CardCell& cell, const QRect& rect, bool marked,
    const QColor& selected)
{
    const Metrics& m = m_;
    const int fi = m.Frame;
    switch (cell.Kind) {
    case NumberCell:
    case LabelCell:
        DrawGlyph(p, cell, rect, BlackRgb, WhiteRgb, false);
        break;
    case SyncCell:
        p.fillRect(rect.adjusted(fi, fi, -fi, -fi), QColor(BlackRgb));
        break;
    case DoubleSheetCell:
        p.fillRect(rect, QColor(CreamRgb));
        break;
    case FlagCell:
        if (marked)
            FillMarked(p, rect, QColor(SkyBlueRgb));
        Outline(p, rect.adjusted(fi, fi, -fi, -fi), QColor(GreenRgb));
        DrawGlyph(p, cell, rect, RedRgb, marked ? SkyBlueRgb : WhiteRgb, m.Zoom < 1.0);
        break;
    case LineCell:
        if (marked)
            FillMarked(p, rect, selected);
        p.fillRect(rect.adjusted(m.BarX, m.BarY, -m.BarX, -m.BarY), QColor(BlackRgb));
        break;
    case BlockCell:
        if (cell.Glyph == ' ')
            break; // a blank option shows as a gap, selected or not
        if (marked)
            FillMarked(p, rect, selected);
        Outline(p, rect.adjusted(fi, fi, -fi, -fi), QColor(RedRgb));
        DrawGlyph(p, cell, rect, RedRgb, marked ? selected.rgb() : WhiteRgb, m.Zoom < 1.0);
        break;
    case OverlapCell: {
        if (marked)
            FillMarked(p, rect, QColor(YellowRgb));
        const int d = m.Dot;
        p.fillRect(QRect(rect.left() + (rect.width() - d) / 2, rect.top() + (rect.height() - d) / 2, d, d),
            QColor(RedRgb));
        break;
    }
    default:
        break;
    }
}

void TCardPainter::FillMarked(QPainter& p, const QRect& rect, const QColor& colour) const
{
    if (!overPicture_) {
        p.fillRect(rect, colour);
        return;
    }
    // Over a scanned card the user compares the selection with the bubbles
    // printed under it: a light tint lets the print through, and a line at
    // the cell's edge shows the selection where the print is dark.
    QColor tint = colour;
    tint.setAlpha(SelectionTintAlpha);
    p.fillRect(rect, tint);
    Outline(p, rect, colour.darker(130));
}

void TCardPainter::DrawMark(QPainter& p, const CardCell& cell, const QRect& rect)
{
    // Only answer cells take a mark: a blank option is a gap, and the other
    // kinds are no answers.
    if (!(cell.Kind == BlockCell && cell.Glyph != ' ') && cell.Kind != OverlapCell)
        return;
    const int ix = std::max(1, m_.Frame / 2), iy = std::max(0, m_.Frame / 2 - 1);
    const QRect bubble = rect.adjusted(ix, iy, -ix, -iy);
    if (bubble.width() <= 0 || bubble.height() <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(MarkRgb));
    p.drawEllipse(QRectF(bubble));
    p.restore();
    if (cell.Kind == BlockCell) {
        DrawGlyph(p, cell, rect, WhiteRgb, MarkRgb, false);
    } else {
        const int d = m_.Dot; // an overlap keeps its red dot on top
        p.fillRect(QRect(rect.left() + (rect.width() - d) / 2, rect.top() + (rect.height() - d) / 2, d, d),
            QColor(RedRgb));
    }
}

void TCardPainter::DrawOrder(QPainter& p, const QRect& rect, int place)
{
    p.fillRect(rect, QColor(OrderRgb));
    if (glyphs_)
        DrawText(p, rect, QString::number(place), WhiteRgb, OrderRgb, false);
}

void TCardPainter::DrawGlyph(QPainter& p, const CardCell& cell, const QRect& rect, QRgb colour,
    QRgb ground, bool halo)
{
    if (!glyphs_)
        return;
    if (direct_) {
        DrawText(p, rect, GlyphText(cell), colour, ground, halo);
        return;
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(rect.topLeft(), GlyphPixmap(cell, colour, halo ? (ground & 0xffffffu) : NoHalo, dpr));
}

void TCardPainter::DrawText(QPainter& p, const QRect& rect, const QString& text, QRgb colour,
    QRgb ground, bool halo) const
{
    p.setFont(scaledFont_);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (halo) {
        // A rim of the cell's own colour keeps a small character clear of the
        // frame lines that would otherwise run through it.
        p.setPen(QColor(ground));
        for (const QPoint& d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            p.drawText(rect.translated(d), flags, text);
    }
    p.setPen(QColor(colour));
    p.drawText(rect, flags, text);
}

const QPixmap& TCardPainter::GlyphPixmap(const CardCell& cell, QRgb colour, QRgb halo, qreal dpr)
{
    if (dpr != cacheDpr_) {
        cache_.clear();
        cacheDpr_ = dpr;
    }
    const GlyphKey key{(quint64(cell.Kind == NumberCell) << 56) | (quint64(colour & 0xffffffu) << 32)
            | quint64(quint32(cell.Glyph)),
        halo};
    auto it = cache_.find(key);
    if (it != cache_.end())
        return *it;
    QPixmap pm(QSize(m_.CellW, m_.CellH) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter gp(&pm);
        DrawText(gp, QRect(0, 0, m_.CellW, m_.CellH), GlyphText(cell), colour, halo, halo != NoHalo);
    }
    return *cache_.insert(key, pm);
}
