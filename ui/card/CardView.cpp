// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/CardView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardAccessible.h"
#include "ui/document/Codec.h"
#include "model/Form.h"

const QColor TCardView::White(TCardPainter::WhiteRgb);
const QColor TCardView::Black(TCardPainter::BlackRgb);
const QColor TCardView::Cream(TCardPainter::CreamRgb);
const QColor TCardView::SkyBlue(TCardPainter::SkyBlueRgb);
const QColor TCardView::Yellow(TCardPainter::YellowRgb);
const QColor TCardView::Green(TCardPainter::GreenRgb);
const QColor TCardView::Red(TCardPainter::RedRgb);
const QColor TCardView::LineColor(TCardPainter::LineRgb);

// The card pointer is stored as given, and construction ends with UpdateScrollBars, so the scroll
// ranges fit the card at the painter's default zoom before any zoom or place is applied.
TCardView::TCardView(GForm* card, QWidget* parent) : QAbstractScrollArea(parent), card_(card)
{
    setObjectName(QStringLiteral("GForm"));
    // With tracking on, move events and so GridMouseMove arrive without a button held as well.
    viewport()->setMouseTracking(true);
    // Every paint covers its whole area, so nothing beneath the viewport
    // (the tab page) has to be painted first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The painter takes the widget's font now; paintEvent hands it the font again whenever the
    // widget's font later differs from the painter's base font.
    painter_.SetFont(font());
    setFocusPolicy(Qt::StrongFocus);
    InstallCardAccessible();
    // Qt's own context-menu event is suppressed; mouseReleaseEvent emits ContextMenuWanted on the
    // right button's release instead.
    setContextMenuPolicy(Qt::PreventContextMenu);
    UpdateScrollBars();
}

// These sizes come from the painter's metrics, so they change with every zoom: at 0.5 a 25×15 cell
// becomes 13×8 (lround(12.5) = 13, lround(7.5) = 8), giving pitches of 14 and 9.
int TCardView::CellW() const { return painter_.Sizes().CellW; }
int TCardView::CellH() const { return painter_.Sizes().CellH; }
int TCardView::PitchX() const { return painter_.Sizes().PitchX; }
int TCardView::PitchY() const { return painter_.Sizes().PitchY; }

TCardView::TPlace TCardView::Place() const
{
    // The place holds the zoom, both scroll offsets and the focused cell, which is all SetCard
    // needs to bring the same view back.
    return TPlace{zoom_, horizontalScrollBar()->value(), verticalScrollBar()->value(), currentCol_, currentRow_};
}

void TCardView::SetCard(GForm* card, const TPlace& place)
{
    card_ = card;
    currentCol_ = place.Col;
    currentRow_ = place.Row;
    gridSelection_ = GRect{place.Col, place.Row, place.Col, place.Row};
    leftDown_ = false;
    anchorCol_ = anchorRow_ = -1;
    marks_ = nullptr;
    orderShown_ = false;
    // The zoom is held between 25 % and 200 %, so a stored 3.0 comes back as 2.0.
    zoom_ = std::clamp(place.Zoom, 0.25, 2.0);
    keyAnchored_ = false;
    // The zoom and the scroll ranges must be set before the scroll values, or setValue would be
    // clamped to the ranges of the previous card or zoom.
    painter_.SetZoom(zoom_);
    UpdateScrollBars();
    horizontalScrollBar()->setValue(place.ScrollX);
    verticalScrollBar()->setValue(place.ScrollY);
    viewport()->update();
    UpdateDescription();
}

void TCardView::SetZoom(double zoom)
{
    // The scroll offsets stay the same in pixels, so the content under the viewport shifts;
    // ZoomAround keeps one point in place instead.
    zoom_ = std::clamp(zoom, 0.25, 2.0);
    painter_.SetZoom(zoom_);
    UpdateScrollBars();
    viewport()->update();
}

void TCardView::ZoomAround(double zoom, const QPoint& anchor)
{
    const double old = zoom_;
    const double next = std::clamp(zoom, 0.25, 2.0);
    if (next == old)
        return;
    // The body point under the anchor, in unscaled content pixels.
    const double cx = (anchor.x() + horizontalScrollBar()->value()) / double(PitchX());
    // Example: anchor x 100, scroll 160, pitch 26 gives 10.0 pitches; at zoom 2 the pitch is 51,
    // so the new scroll is 10 × 51 − 100 = 410 and the same spot stays under the anchor.
    const double cy = (anchor.y() + verticalScrollBar()->value()) / double(PitchY());
    zoom_ = next;
    painter_.SetZoom(zoom_);
    // The ranges must grow to the new content size first, or the new offsets would be clamped.
    UpdateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(cx * PitchX() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(cy * PitchY() - anchor.y())));
    viewport()->update();
}

void TCardView::Refresh()
{
    UpdateScrollBars();
    viewport()->update();
    UpdateDescription();
}

void TCardView::UpdateCells(const QRect& gridCells)
{
    if (!card_ || card_->ColCount <= 0 || card_->RowCount <= 0)
        return;
    // Only cells on the card count; the intersection drops, for example, a column −1 or a row past
    // the last one.
    const QRect cells = gridCells.normalized() & QRect(0, 0, card_->ColCount, card_->RowCount);
    if (cells.isEmpty())
        return;
    const QRect first = CellRect(cells.left(), cells.top());
    const QRect last = CellRect(cells.right(), cells.bottom());
    // Body cells scrolled beneath the header row or column are out of sight.
    QRect visible = viewport()->rect();
    // A range that reaches into the header column keeps the whole viewport width, because the
    // header cells sit at x 0 whatever the scroll.
    if (cells.left() > 0)
        visible.setLeft(PitchX());
    if (cells.top() > 0)
        visible.setTop(PitchY());
    const QRect area = QRect(first.topLeft(), last.bottomRight()).normalized() & visible;
    if (!area.isEmpty())
        viewport()->update(area);
    // Only the focused cell is described, so the description changes only when that cell is among
    // those repainted.
    if (cells.contains(currentCol_, currentRow_))
        UpdateDescription();
}

void TCardView::SetRangeSelect(bool on)
{
    // Switching modes drops any keyboard anchor and collapses the selection to the focused cell;
    // the whole viewport repaints because the range and the focus frame are drawn differently.
    rangeSelect_ = on;
    keyAnchored_ = false;
    gridSelection_ = GRect{currentCol_, currentRow_, currentCol_, currentRow_};
    viewport()->update();
}

void TCardView::SetCurrentCell(int column, int row)
{
    if (!card_ || card_->ColCount < 2 || card_->RowCount < 2)
        return;
    // Only body cells can be focused: column 0 becomes 1, and with 10 columns a column 40 becomes
    // 9. Cards with fewer than two columns or rows have no body and are left alone.
    column = std::clamp(column, 1, card_->ColCount - 1);
    row = std::clamp(row, 1, card_->RowCount - 1);
    const QRect before(currentCol_, currentRow_, 1, 1);
    currentCol_ = column;
    currentRow_ = row;
    // A view not yet laid out on the screen has no sight to keep the cell in.
    if (isVisible())
        EnsureVisible(column, row);
    if (rangeSelect_) {
        // With an anchor set by AnchorRange the selection spans anchor and cell: anchor (5, 3) and
        // cell (2, 7) give columns 2..5 and rows 3..7.
        if (keyAnchored_)
            gridSelection_ = GRect{std::min(anchorCol_, column), std::min(anchorRow_, row),
                std::max(anchorCol_, column), std::max(anchorRow_, row)};
        else
            gridSelection_ = GRect{column, row, column, row};
        viewport()->update();
    } else {
        // Outside range mode only the focus frame moves, so only its old and new cells are
        // repainted.
        UpdateCells(before);
        UpdateCells(QRect(column, row, 1, 1));
    }
    UpdateDescription();
}

void TCardView::StepCurrentCell(int dc, int dr)
{
    if (!card_ || card_->ColCount < 2 || card_->RowCount < 2)
        return;
    // The step is ignored here. The first column whose left edge clears the header is chosen:
    // scroll 30 and pitch 26 give 1 + 55 / 26 = 3, since column 2 still starts under the header.
    if (currentCol_ <= 0 || currentRow_ <= 0) {
        // Nothing focused yet: the first body cell in sight, where the eye is.
        const int c = 1 + (horizontalScrollBar()->value() + PitchX() - 1) / PitchX();
        const int r = 1 + (verticalScrollBar()->value() + PitchY() - 1) / PitchY();
        SetCurrentCell(c, r);
    } else {
        SetCurrentCell(currentCol_ + dc, currentRow_ + dr);
    }
    // The signal is emitted even when clamping left the focused cell where it was.
    emit CurrentCellChanged(this, currentCol_, currentRow_);
}

void TCardView::AnchorRange()
{
    // Later SetCurrentCell calls stretch the range from this cell for as long as keyAnchored_
    // holds; a click or a mode switch clears it.
    anchorCol_ = currentCol_;
    anchorRow_ = currentRow_;
    keyAnchored_ = true;
    gridSelection_ = GRect{currentCol_, currentRow_, currentCol_, currentRow_};
    viewport()->update();
}

void TCardView::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    // The caption is also the accessible name; an unchanged caption returns early so nothing is
    // announced again.
    setAccessibleName(caption);
    UpdateDescription();
}

QString TCardView::CellWords(int column, int row) const
{
    // Header cells, cells off the card and cards without SizeCommand give an empty text, and
    // CellDescription then falls back to the caption alone.
    if (!card_ || !card_->SizeCommand || column <= 0 || row <= 0 || column >= card_->ColCount
        || row >= card_->RowCount)
        return QString();
    // The card's X comes from the grid row and its Y from the grid column; Y values −1 and 0 name
    // the two special columns instead of a number.
    const int x = card_->CardX(row), y = card_->CardY(column);
    QString where = QStringLiteral("X %1，").arg(x);
    if (y == -1)
        where += QStringLiteral("同步列");
    else if (y == 0)
        where += QStringLiteral("双张列");
    else
        where += QStringLiteral("Y %1").arg(y);
    const CardCell cell = card_->CellAt(column, row);
    QString what;
    switch (cell.Kind) {
    case FlagCell: what = QStringLiteral("格式标志"); break;
    case LineCell: what = QStringLiteral("检测点线"); break;
    case SyncCell: what = QStringLiteral("同步标记"); break;
    case DoubleSheetCell: what = QStringLiteral("双张检测"); break;
    case OverlapCell: what = QStringLiteral("对象重叠"); break;
    case BlockCell:
        // A blank option has its own words; any other option's character goes through the same
        // codec the painter uses for characters above 127.
        what = cell.Glyph == ' ' ? QStringLiteral("数据块空位")
                                 : QStringLiteral("数据块 ") + codec::FromAnsi(std::string(1, static_cast<char>(cell.Glyph)));
        break;
    default: what = QStringLiteral("空白"); break;
    }
    where += QStringLiteral("，") + what;
    // The gaps inside a selected block's area are no part of what is selected.
    if (CellSelected(column, row))
        where += QStringLiteral("，已选择");
    // Filled-in marks from a trial read are looked up by grid column and row.
    if (marks_ && marks_->count({column, row}))
        where += QStringLiteral("，已填涂");
    // The reading's grey level is added only while a sheet read from this card is shown.
    if (const QString level = SheetCellText(column, row); !level.isEmpty())
        where += QStringLiteral("，") + level;
    return where;
}

bool TCardView::CellSelected(int column, int row) const
{
    if (!card_ || column <= 0 || row <= 0 || column >= card_->ColCount || row >= card_->RowCount)
        return false;
    const CardCell cell = card_->CellAt(column, row);
    // The Marked flag alone does not make a cell selected: empty cells inside a selected block's
    // area carry it too but count as unselected.
    return cell.Marked && cell.Kind != EmptyCell;
}

QString TCardView::CellDescription() const
{
    const QString words = CellWords(currentCol_, currentRow_);
    // The caption leads, so a screen reader says which card before which cell.
    return words.isEmpty() ? caption_ : caption_ + QStringLiteral("，") + words;
}

void TCardView::UpdateDescription()
{
    const QString text = CellDescription();
    // Identical text returns early, so neither the focus event nor a description change is
    // repeated.
    if (text == accessibleDescription())
        return;
    // A screen reader that walks the card as a table follows the focused cell.
    if (QAccessible::isActive() && hasFocus() && card_ && currentCol_ > 0 && currentRow_ > 0) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child index counts body cells row by row without the header: with 10 columns, cell
        // (3, 2) is (2 − 1) × 9 + (3 − 1) = 11.
        focus.setChild((currentRow_ - 1) * (card_->ColCount - 1) + (currentCol_ - 1));
        QAccessible::updateAccessibility(&focus);
    }
    // Qt tells assistive technology of the change (a DescriptionChanged event).
    setAccessibleDescription(text);
}

void TCardView::SetOrderShown(bool on)
{
    if (on == orderShown_)
        return;
    orderShown_ = on;
    viewport()->update();
}

void TCardView::SetMarks(const GMarks* marks)
{
    if (marks == marks_)
        return;
    // Only the pointer is stored; CellWords and every paint read the set through it, so it has to
    // stay valid until replaced or cleared.
    marks_ = marks;
    viewport()->update();
}

void TCardView::UpdateScrollBars()
{
    const int cols = card_ ? card_->ColCount : 0, rows = card_ ? card_->RowCount : 0;
    // The header row and column are part of the content. Example: 40 columns at pitch 26 are 1040
    // pixels; in a 500-pixel viewport the range is 0..540 and a page step 474, one pitch less than
    // the viewport so a column stays in sight.
    const int contentW = cols * PitchX(), contentH = rows * PitchY();
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, contentW - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, contentH - vp.height()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width() - PitchX()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height() - PitchY()));
    horizontalScrollBar()->setSingleStep(PitchX());
    verticalScrollBar()->setSingleStep(PitchY());
}

void TCardView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TCardView::scrollContentsBy(int, int)
{
    // The header row and column stay put while the body moves, so the scrolled pixels cannot
    // simply be copied; the deltas are ignored and everything is repainted.
    viewport()->update();
}

QRect TCardView::CellRect(int column, int row) const
{
    // Column and row 0 are pinned at the viewport's edge; body cells move with the scroll: column
    // 4 at pitch 26 and scroll 30 starts at x 74.
    const int x = column == 0 ? 0 : column * PitchX() - horizontalScrollBar()->value();
    const int y = row == 0 ? 0 : row * PitchY() - verticalScrollBar()->value();
    return QRect(x, y, CellW(), CellH());
}

bool TCardView::CellAtPos(const QPoint& pos, int& column, int& row) const
{
    column = row = -1;
    if (!card_ || pos.x() < 0 || pos.y() < 0)
        return false;
    const int cols = card_->ColCount, rows = card_->RowCount;
    // A point over the header strip always means index 0, whatever the scroll; only body positions
    // add the offset.
    int c = pos.x() < PitchX() ? 0 : (pos.x() + horizontalScrollBar()->value()) / PitchX();
    int r = pos.y() < PitchY() ? 0 : (pos.y() + verticalScrollBar()->value()) / PitchY();
    // Points past the last column or row give false with both indices left at −1.
    if (c >= cols || r >= rows)
        return false;
    column = c;
    row = r;
    return true;
}

void TCardView::EnsureVisible(int column, int row)
{
    const QRect r = CellRect(column, row);
    const QSize vp = viewport()->size();
    if (column > 0) {
        // The body's visible left edge is the header column's pitch, not 0: a cell starting at x
        // 10 with pitch 26 scrolls back by 16.
        if (r.left() < PitchX())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (PitchX() - r.left()));
        else if (r.right() >= vp.width())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + r.right() - vp.width() + 1);
    }
    if (row > 0) {
        if (r.top() < PitchY())
            verticalScrollBar()->setValue(verticalScrollBar()->value() - (PitchY() - r.top()));
        else if (r.bottom() >= vp.height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - vp.height() + 1);
    }
}

void TCardView::GridDrawCell(QPainter& p, const CardCell& cell, const QRect& rect,
    const QColor& selected)
{
    // Cells that show something stand on white; free cells keep the grid's look.
    if (cell.Kind != EmptyCell && !(cell.Kind == BlockCell && cell.Glyph == ' '))
        p.fillRect(rect, White);
    // A temporary painter at 100 % with the painter's font draws the cell into the caller's rect,
    // so the result does not follow the view's zoom.
    TCardPainter painter(p.font());
    painter.DrawCell(p, cell, rect, cell.Marked, selected);
}

void TCardView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // Comparing with the base font, not the scaled one, catches font changes at any zoom without
    // rebuilding the glyph cache on each paint.
    if (font() != painter_.BaseFont())
        painter_.SetFont(font());
    // Two separate changes (an object's old and new place) stay two small areas.
    const QRegion& region = event->region();
    if (region.rectCount() <= 4) {
        for (const QRect& r : region)
            PaintArea(p, r);
    } else {
        // With more than four rectangles one bounding rectangle is painted instead, which may
        // cover cells that did not change.
        PaintArea(p, region.boundingRect());
    }
}

void TCardView::PaintArea(QPainter& p, const QRect& exposed)
{
    const QColor window = palette().color(QPalette::Window);
    if (!card_ || card_->ColCount <= 0 || card_->RowCount <= 0) {
        p.fillRect(exposed, window);
        return;
    }
    const int px = PitchX(), py = PitchY();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const int cols = card_->ColCount, rows = card_->RowCount;
    // Body columns and rows that touch the exposed rectangle.
    const int c0 = std::max(1, (std::max(exposed.left(), px) + sx) / px);
    const int c1 = std::min(cols - 1, (exposed.right() + sx) / px);
    const int r0 = std::max(1, (std::max(exposed.top(), py) + sy) / py);
    const int r1 = std::min(rows - 1, (exposed.bottom() + sy) / py);
    const int gridW = std::min(viewport()->width(), cols * px - sx);
    const int gridH = std::min(viewport()->height(), rows * py - sy);
    // A card with only its header column is one pitch wide; otherwise the card reaches at least
    // past the header up to its last column or the viewport's edge.
    const int fullW = cols > 1 ? std::max(px, gridW) : px;
    const int fullH = rows > 1 ? std::max(py, gridH) : py;

    // Beyond the card's last column and row: the window's colour.
    if (exposed.right() >= fullW)
        p.fillRect(QRect(QPoint(std::max(exposed.left(), fullW), exposed.top()), exposed.bottomRight()), window);
    if (exposed.bottom() >= fullH)
        p.fillRect(QRect(QPoint(exposed.left(), std::max(exposed.top(), fullH)),
                       QPoint(std::min(exposed.right(), fullW - 1), exposed.bottom())), window);

    TCardPainter::Look look;
    // The active group's highlight: the tint stays the same whether or not
    // the window has the focus.
    look.Highlight = palette().color(QPalette::Active, QPalette::Highlight);
    look.Selected = TCardPainter::SelectionTint(look.Highlight);
    look.ShowOrder = orderShown_;
    // In range mode the range is shown without the focus frame; otherwise the focus frame is shown
    // and the range stays empty.
    if (rangeSelect_) {
        const GRect& s = gridSelection_;
        look.Range = QRect(QPoint(s.Left, s.Top), QPoint(s.Right, s.Bottom));
    } else {
        look.FocusCol = currentCol_;
        look.FocusRow = currentRow_;
    }
    look.Marks = marks_;
    const bool sheet = SheetShown();
    // A sheet read from this card takes precedence over the card's own backdrop.
    TBackdrop* backdrop = sheet ? &sheet_->Picture : backdrops_ ? backdrops_->Of(card_) : nullptr;
    if (backdrop && backdrop->Drawn()) {
        // The backdrop gives its picture for the current pitches and writes into BackdropScale how
        // picture pixels relate to grid pixels.
        const QPixmap& picture = backdrop->Picture(*card_, px, py, &look.BackdropScale);
        look.Backdrop = &picture;
    }
    // Body first; the header row and column, which stay put, cover whatever
    // of it scrolled beneath them, and the corner covers both.
    const bool colsShown = c0 <= c1 && exposed.right() >= px;
    const bool rowsShown = r0 <= r1 && exposed.bottom() >= py;
    // The body goes first, then the header row and column, then the corner, so each later part
    // covers what of the earlier scrolled beneath it.
    if (colsShown && rowsShown)
        painter_.PaintCells(p, *card_, QRect(QPoint(c0, r0), QPoint(c1, r1)), QPoint(-sx, -sy), look);
    if (colsShown && exposed.top() < py)
        painter_.PaintCells(p, *card_, QRect(QPoint(c0, 0), QPoint(c1, 0)), QPoint(-sx, 0), look);
    if (rowsShown && exposed.left() < px)
        painter_.PaintCells(p, *card_, QRect(QPoint(0, r0), QPoint(0, r1)), QPoint(0, -sy), look);
    if (exposed.left() < px && exposed.top() < py)
        painter_.PaintCells(p, *card_, QRect(0, 0, 1, 1), QPoint(0, 0), look);
    // The sheet's frames or the backdrop's outlines and handles, then the preview, are drawn over
    // the cells, so they stay visible over selection and marks.
    if (sheet)
        PaintSheetMarks(p, exposed);
    else if (backdrop && (backdrop->Drawn() || !backdrop->Outlined.empty()))
        PaintBackdropMarks(p);
    if (!preview_.isEmpty())
        PaintPreview(p, exposed);
}

// ---- a block being set up -------------------------------------------------------------

void TCardView::SetPreview(const QHash<QPoint, QString>& cells)
{
    // An equal set of cells returns early and causes no repaint.
    if (cells == preview_)
        return;
    preview_ = cells;
    viewport()->update();
}

void TCardView::PaintPreview(QPainter& p, const QRect& exposed)
{
    // A thin frame and the character at the cell's left edge: the bubble
    // printed in the middle of the cell stays in sight beside it.
    const QColor ink(0xc0, 0x00, 0x80);
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    p.save();
    // The clip keeps the preview off the header row and column, inside the exposed area only.
    p.setClipRect(QRect(PitchX(), PitchY(), viewport()->width(), viewport()->height()) & exposed);
    QFont f = painter_.Font();
    f.setBold(true);
    p.setFont(f);
    // The frame's width follows the zoom: 2 at 200 %, 1 at 100 % and, through the max, 1 at 25 %
    // where lround gives 0.
    p.setPen(QPen(ink, std::max(1, static_cast<int>(std::lround(zoom_)))));
    for (auto it = preview_.cbegin(); it != preview_.cend(); ++it) {
        // Keys are grid cells, x the column and y the row, placed with the scroll like any body
        // cell.
        const QRect r(it.key().x() * PitchX() - sx, it.key().y() * PitchY() - sy, CellW(), CellH());
        if (!r.intersects(exposed))
            continue;
        p.fillRect(r, QColor(0xff, 0xe0, 0x40, 70));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (painter_.DrawsGlyphs())
            p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, it.value());
    }
    p.restore();
}

// ---- a filled sheet in 试读 ------------------------------------------------------------

bool TCardView::SheetShown() const
{
    // A sheet counts only for the card it was read from; on any other card the view behaves as if
    // none were set.
    return sheet_ && card_ && sheet_->Card == card_;
}

void TCardView::SetSheet(TSheetBackdrop* sheet)
{
    if (sheet == sheet_)
        return;
    sheet_ = sheet;
    viewport()->update();
    UpdateDescription();
}

TBackdrop* TCardView::ShownBackdrop() const
{
    // A sheet that is shown but not yet drawn gives null, and the card's own backdrop is not used
    // in its place.
    if (SheetShown())
        return sheet_->Picture.Drawn() ? &sheet_->Picture : nullptr;
    TBackdrop* b = backdrops_ && card_ ? backdrops_->Of(card_) : nullptr;
    return b && b->Drawn() ? b : nullptr;
}

const GCellLevel* TCardView::SheetCellAt(int column, int row) const
{
    return SheetShown() ? sheet_->CellAt(column, row) : nullptr;
}

QString TCardView::SheetCellText(int column, int row) const
{
    const GCellLevel* c = SheetCellAt(column, row);
    if (!c)
        return QString();
    QString text = QStringLiteral("图片上此格灰度 %1（0–15），%2")
                       .arg(c->Level, 0, 'f', 1)
                       .arg(c->Marked ? QStringLiteral("读为填涂") : QStringLiteral("读为未涂"));
    if (c->Doubtful)
        text += QStringLiteral("，接近识别灰度");
    return text;
}

void TCardView::PaintSheetMarks(QPainter& p, const QRect& exposed)
{
    // What the image said, over whatever the marks are now: a frame round
    // each cell read as marked, orange where the cell's level was too close
    // to call. A hand-corrected mark thus still shows what was read there.
    const QColor read(0x10, 0x60, 0xd0), doubtful(0xf0, 0x80, 0x00);
    // The frame is at least 2 pixels and grows with the zoom: lround(0.5) = 1 becomes 2 at 25 %,
    // and 200 % gives 4.
    const int t = std::max(2, static_cast<int>(std::lround(2 * zoom_)));
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // Only the body: the header row and column stay clear.
    p.save();
    p.setClipRect(QRect(PitchX(), PitchY(), viewport()->width(), viewport()->height()) & exposed);
    for (const auto& [cell, c] : sheet_->Cells) {
        if (!c.Marked && !c.Doubtful)
            continue;
        // Inside the cell, so that frames of neighbouring cells stay apart.
        const QRect r(cell.first * PitchX() - sx, cell.second * PitchY() - sy, CellW(), CellH());
        if (!r.intersects(exposed))
            continue;
        // A doubtful cell is framed in orange whether or not it was read as marked.
        const QColor& frame = c.Doubtful ? doubtful : read;
        p.fillRect(QRect(r.left(), r.top(), r.width(), t), frame);
        p.fillRect(QRect(r.left(), r.bottom() - t + 1, r.width(), t), frame);
        p.fillRect(QRect(r.left(), r.top(), t, r.height()), frame);
        p.fillRect(QRect(r.right() - t + 1, r.top(), t, r.height()), frame);
    }
    p.restore();
}

bool TCardView::viewportEvent(QEvent* event)
{
    // Tooltips are handled here only while a sheet is shown; returning true keeps the base class
    // from showing one of its own, and an empty text hides any tooltip already up.
    if (event->type() == QEvent::ToolTip && SheetShown()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        int c, r;
        const QString text = CellAtPos(help->pos(), c, r) ? SheetCellText(c, r) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), CellRect(c, r));
        // The tooltip is tied to the cell's rectangle, so it goes away once the pointer leaves
        // that cell.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TCardView::SetBackdrops(TBackdrops* backdrops)
{
    backdrops_ = backdrops;
    viewport()->update();
}

QPointF TCardView::HandleCentre(THandle handle) const
{
    if (!card_ || handle == THandle::None)
        return QPointF();
    const QPointF at = TBackdrops::HandlePlace(*card_, handle);
    // The handle's place gives the grid row through its x and the grid column through its y, as
    // the card's axes are crossed with the grid's.
    const int col = card_->ColumnOf(static_cast<int>(at.y())), row = card_->RowOf(static_cast<int>(at.x()));
    return QRectF(CellRect(col, row)).center();
}

THandle TCardView::HandleAt(const QPoint& pos) const
{
    const TBackdrop* b = backdrops_ && card_ ? backdrops_->Of(card_) : nullptr;
    // A sheet shown in 试读 has no handles: its map is the reading's.
    if (!b || !b->Drawn() || SheetShown())
        return THandle::None;
    THandle best = THandle::None;
    double bestDistance = 1e9;
    for (THandle h : {THandle::FirstMark, THandle::LastMark, THandle::Lane}) {
        const QPointF d = HandleCentre(h) - QPointF(pos);
        // Within a cell and a half, in cells: wide cells count by their width.
        const double cells = std::hypot(d.x() / PitchX(), d.y() / PitchY());
        if (cells <= 1.5 && cells < bestDistance) {
            best = h;
            bestDistance = cells;
        }
    }
    return best;
}

void TCardView::PaintBackdropMarks(QPainter& p)
{
    // Outlines are framed even while the backdrop is not drawn; the handles need a drawn backdrop.
    const TBackdrop* b = backdrops_->Of(card_);
    // The cells the check against the scan is about: a thick frame each, of
    // filled bars, which cost next to nothing to paint.
    const QColor frame(0xe0, 0x60, 0x00);
    const int t = std::max(2, static_cast<int>(std::lround(2 * zoom_)));
    for (const QRect& cells : b->Outlined) {
        const QRect r = QRect(CellRect(cells.left(), cells.top()).topLeft(),
            CellRect(cells.right(), cells.bottom()).bottomRight()).adjusted(-1, -1, 1, 1);
        p.fillRect(QRect(r.left(), r.top(), r.width(), t), frame);
        p.fillRect(QRect(r.left(), r.bottom() - t + 1, r.width(), t), frame);
        p.fillRect(QRect(r.left(), r.top(), t, r.height()), frame);
        p.fillRect(QRect(r.right() - t + 1, r.top(), t, r.height()), frame);
    }
    if (!b->Drawn())
        return;
    // The handles of the fit: a ring with a cross at the centre of the cell
    // where the map puts the first and last timing mark and the outer lane,
    // drawn once per size and then only copied.
    const int radius = std::max(4, static_cast<int>(std::lround(std::min(CellW(), CellH()) * 0.7)));
    const qreal dpr = devicePixelRatioF();
    // The pixmap is rebuilt only when the radius or the screen's pixel ratio changes.
    if (handlePixmap_.isNull() || handleRadius_ != radius || handlePixmap_.devicePixelRatio() != dpr) {
        const int side = 2 * radius + 6;
        handlePixmap_ = QPixmap(QSize(side, side) * dpr);
        handlePixmap_.setDevicePixelRatio(dpr);
        handlePixmap_.fill(Qt::transparent);
        QPainter hp(&handlePixmap_);
        hp.setRenderHint(QPainter::Antialiasing, true);
        const QPointF c(side / 2.0, side / 2.0);
        hp.setPen(QPen(QColor(255, 255, 255, 200), 3));
        hp.drawEllipse(c, radius, radius);
        hp.setPen(QPen(QColor(0x10, 0x60, 0xd0), 1.5));
        hp.drawEllipse(c, radius, radius);
        hp.drawLine(c - QPointF(radius * 0.6, 0), c + QPointF(radius * 0.6, 0));
        hp.drawLine(c - QPointF(0, radius * 0.6), c + QPointF(0, radius * 0.6));
        handleRadius_ = radius;
    }
    // Half the pixmap's side puts its centre on the handle's cell centre.
    const double half = (2 * radius + 6) / 2.0;
    for (THandle h : {THandle::FirstMark, THandle::LastMark, THandle::Lane})
        p.drawPixmap((HandleCentre(h) - QPointF(half, half)).toPoint(), handlePixmap_);
}

void TCardView::mousePressEvent(QMouseEvent* event)
{
    // Any button gives the view focus, so its keys reach keyPressEvent afterwards.
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        int c, r;
        // The grid moves its focused cell to a clicked body cell.
        if (CellAtPos(pos, c, r) && c > 0 && r > 0) {
            const QRect before(currentCol_, currentRow_, 1, 1);
            currentCol_ = c;
            currentRow_ = r;
            gridSelection_ = GRect{c, r, c, r};
            anchorCol_ = c;
            anchorRow_ = r;
            // A click starts a new mouse anchor and drops the keyboard one.
            keyAnchored_ = false;
            // Outside line drawing only the focus frame moves: its old and new cell.
            if (rangeSelect_) {
                viewport()->update();
            } else {
                UpdateCells(before);
                UpdateCells(QRect(c, r, 1, 1));
            }
            UpdateDescription();
        }
    }
    // The signal goes out for every button and for points outside the card too.
    emit GridMouseDown(this, event->button(), event->modifiers(), pos);
}

// A press soon after a click on the same spot comes as a double click only;
// on the card it is a press like any other, so that click, press and drag
// moves what the click selected.
void TCardView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TCardView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (rangeSelect_ && leftDown_ && (event->buttons() & Qt::LeftButton)) {
        int c, r;
        // The range grows only while the left button pressed on this view is still down, in range
        // mode, with an anchor set by a click on a body cell.
        if (CellAtPos(pos, c, r) && c > 0 && r > 0 && anchorCol_ > 0) {
            currentCol_ = c;
            currentRow_ = r;
            gridSelection_ = GRect{std::min(anchorCol_, c), std::min(anchorRow_, r),
                std::max(anchorCol_, c), std::max(anchorRow_, r)};
            viewport()->update();
        }
    }
    emit GridMouseMove(this, event->buttons(), event->modifiers(), pos);
}

void TCardView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Clearing leftDown_ ends the drag even when the release happens outside the viewport.
    if (event->button() == Qt::LeftButton)
        leftDown_ = false;
    emit GridMouseUp(this, event->button(), event->modifiers(), pos);
    // The popup menu opens when the right button comes up, after the card has
    // seen the release.
    if (event->button() == Qt::RightButton)
        emit ContextMenuWanted(this, event->globalPosition().toPoint());
}

void TCardView::keyPressEvent(QKeyEvent* event)
{
    // Delete acts when it comes up, but only when its press reached the card:
    // where the window's 删除 key took the press, the deletion is done.
    if (event->key() == Qt::Key_Delete)
        deletePressed_ = true;
    // The flag is reset before the signal, so only handling of this very key can set it; if it is
    // true once the signal returns, the key goes no further.
    keyConsumed_ = false;
    emit GridKeyDown(this, event->key(), event->modifiers());
    if (keyConsumed_) {
        event->accept();
        return;
    }
    // Plain arrows walk the grid's focused cell, as in any grid.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))) {
        int dc = 0, dr = 0;
        switch (event->key()) {
        case Qt::Key_Up: dr = -1; break;
        case Qt::Key_Down: dr = 1; break;
        case Qt::Key_Left: dc = -1; break;
        case Qt::Key_Right: dc = 1; break;
        default: break;
        }
        if ((dc || dr) && card_ && card_->ColCount > 1 && card_->RowCount > 1) {
            StepCurrentCell(dc, dr);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TCardView::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeated releases are not counted, and the press flag is cleared on every real release.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        const bool pressedHere = deletePressed_;
        deletePressed_ = false;
        if (!pressedHere) {
            QAbstractScrollArea::keyReleaseEvent(event);
            return;
        }
    }
    // Auto-repeated releases emit no GridKeyUp, so handlers see one release per key.
    if (!event->isAutoRepeat())
        emit GridKeyUp(this, event->key(), event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TCardView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120; 240 gives two steps. Smaller deltas, as from fine-grained wheels, give
        // 0 and are swallowed without zooming while Ctrl is held.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            emit ZoomRequested(this, steps, event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
