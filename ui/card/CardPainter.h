// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Paints a card's cell map: the header row and column, the double-sheet and
// sync columns, the format flag, detection-line bars, the framed option
// characters of the data blocks and the red dots of overlapping objects.
//
// The painter knows nothing about scrolling or widgets: it is told where grid
// cell (0, 0) would sit and which cells to paint. The card view uses it for the
// cells a paint event exposes; exporting and printing use it for the whole card
// at 100 % with the selection left out.
//
// During a trial read the answer cells the user filled in show as filled
// bubbles, a dark ellipse with the option's character in white. While blocks
// are re-ordered, each block already taken carries its place in the new order.
//
// Every size scales with the zoom and keeps at least one pixel, so bars, frames
// and dots stay visible down to the smallest zoom. Characters are drawn while
// they can still be read and left out below that.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <utility>

#include "model/Reading.h"

class GForm;
class QPainter;
struct CardCell;

class TCardPainter {
public:
    // At 100 %: the cell, the grid line right of and below it, and the insets
    // of the framed cells, the bars and the overlap dot.
    static constexpr int CellWidth = 25;
    static constexpr int CellHeight = 15;
    static constexpr int GridLine = 1;
    static constexpr int FrameInset = 4;
    static constexpr int BarInsetX = 2;
    static constexpr int BarInsetY = 5;
    static constexpr int DotSize = 6;
    // Characters smaller than this many pixels are left out.
    static constexpr int MinGlyphPixels = 6;

    static constexpr QRgb WhiteRgb = 0xffffffu;
    static constexpr QRgb BlackRgb = 0x000000u;
    static constexpr QRgb CreamRgb = 0xfffbf0u;
    static constexpr QRgb SkyBlueRgb = 0xa6caf0u;
    static constexpr QRgb YellowRgb = 0xffff00u;
    static constexpr QRgb GreenRgb = 0x008000u;
    static constexpr QRgb RedRgb = 0xff0000u;
    static constexpr QRgb LineRgb = 0xc0c0c0u; // grid lines
    static constexpr QRgb OrderRgb = 0x1f3f7fu; // the place of a re-ordered block
    // A selected line or block takes the theme's highlight half over the
    // white cell, but never lighter than this (HSL lightness, 0..255): a pale
    // highlight would hardly show on white.
    static constexpr int MaxTintLightness = 200;
    static QColor SelectionTint(const QColor& highlight);
    // Over a picture a selected cell is only tinted, so that the print under
    // it stays readable: the tint's opacity (0..255), with a frame at the
    // cell's edge.
    static constexpr int SelectionTintAlpha = 72;

    // Sizes in pixels at one zoom.
    struct Metrics {
        double Zoom = 1.0;
        int CellW = CellWidth;
        int CellH = CellHeight;
        int PitchX = CellWidth + GridLine;
        int PitchY = CellHeight + GridLine;
        int Frame = FrameInset;
        int BarX = BarInsetX;
        int BarY = BarInsetY;
        int Dot = DotSize;
        static Metrics At(double zoom);
    };

    // What to show besides the cell map itself.
    struct Look {
        QColor Highlight = QColor(48, 140, 198);   // a range being selected
        QColor Selected = SelectionTint(Highlight); // selected lines and block options
        bool ShowSelection = true;                 // false: Marked cells look unselected
        QRect Range;                               // grid cells drawn highlighted; empty for none
        int FocusCol = -1, FocusRow = -1;          // dotted frame; -1 for none
        const GMarks* Marks = nullptr;             // answer cells filled in a trial read
        bool ShowOrder = false;                    // re-ordering: taken blocks show their place
        // The scanned card under the body cells, drawn where the white field
        // would be: grid pixel (u, v) from cell (0, 0) is the picture's pixel
        // (u, v) * BackdropScale. Null for none.
        const QPixmap* Backdrop = nullptr;
        double BackdropScale = 1.0;
    };

    explicit TCardPainter(const QFont& font = QFont(), double zoom = 1.0);

    void SetZoom(double zoom);
    void SetFont(const QFont& font);
    const Metrics& Sizes() const { return m_; }
    double Zoom() const { return m_.Zoom; }
    const QFont& BaseFont() const { return baseFont_; }
    const QFont& Font() const { return scaledFont_; }
    // False when characters are too small to read at this zoom.
    bool DrawsGlyphs() const { return glyphs_; }

    // Paints the grid cells `cells` (columns Left..Right, rows Top..Bottom,
    // inclusive) of `card`, cell (c, r) with its top-left corner at
    // origin + (c * PitchX, r * PitchY), each with the grid lines right of and
    // below it. Everything the cells cover is painted: no background is needed.
    void PaintCells(QPainter& p, const GForm& card, const QRect& cells, const QPoint& origin,
        const Look& look);
    // The whole card, header included, at (0, 0) in this painter's zoom, with
    // the selection left out; CardSize gives the picture's size.
    void PaintCard(QPainter& p, const GForm& card);
    QSize CardSize(const GForm& card) const;

    // One cell at `rect` by its kind, over a background already painted white.
    // `marked` says whether the cell shows as selected, in `selected`.
    void DrawCell(QPainter& p, const CardCell& cell, const QRect& rect, bool marked,
        const QColor& selected);

    // A filled-in bubble over the answer cell `cell` at `rect`.
    void DrawMark(QPainter& p, const CardCell& cell, const QRect& rect);
    // A block's place `place` (from 1) in a new order, over the cell at `rect`.
    void DrawOrder(QPainter& p, const QRect& rect, int place);

    static constexpr QRgb MarkRgb = 0x202020u; // pencil

private:
    static constexpr QRgb NoHalo = 0xff000000u;
    // A selected cell's ground: opaque on white, a tint over a picture.
    void FillMarked(QPainter& p, const QRect& rect, const QColor& colour) const;
    void DrawGlyph(QPainter& p, const CardCell& cell, const QRect& rect, QRgb colour, QRgb ground,
        bool halo);
    void DrawText(QPainter& p, const QRect& rect, const QString& text, QRgb colour, QRgb ground,
        bool halo) const;
    const QPixmap& GlyphPixmap(const CardCell& cell, QRgb colour, QRgb halo, qreal dpr);
    using GlyphKey = std::pair<quint64, QRgb>;

    Metrics m_;
    QFont baseFont_;
    QFont scaledFont_;
    bool glyphs_ = true;
    bool overPicture_ = false; // the cells being painted lie over a picture
    bool direct_ = false; // draw text as text (vector output) instead of from the cache
    qreal cacheDpr_ = 1.0;
    QHash<GlyphKey, QPixmap> cache_; // per glyph and colour, at the current zoom and font
};
