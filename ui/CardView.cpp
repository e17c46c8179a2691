/*
 * Draws a card's cell grid inside a scroll area and turns mouse, key and wheel input into signals
 * for its owner. Row 0 and column 0 are headers pinned to the viewport's top and left edges, while
 * body cells move with the scroll bars. Every pixel position is therefore computed from
 * PitchX/PitchY and the scroll values at paint time, rather than by shifting pixels. Zoom scales
 * the cell size, and UpdateScrollBars has to run after any change to zoom, viewport size or card
 * dimensions. The card's CurrentCol, CurrentRow and GridSelection are shared state: mouse presses
 * and drags write them, and painting reads them.
 */
#include "CardView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "Codec.h"
#include "model/Form.h"

// A fixed palette for the cell kinds; LineColor is the fill that shows through the GridLine gaps
// between cells as grid lines.
const QColor TCardView::White(255, 255, 255);
const QColor TCardView::Black(0, 0, 0);
const QColor TCardView::Cream(255, 251, 240);
const QColor TCardView::SkyBlue(166, 202, 240);
const QColor TCardView::Yellow(255, 255, 0);
const QColor TCardView::Green(0, 128, 0);
const QColor TCardView::Red(255, 0, 0);
const QColor TCardView::LineColor(192, 192, 192);

TCardView::TCardView(GForm* card, QWidget* parent) : QAbstractScrollArea(parent), card_(card)
{
    setObjectName(QStringLiteral("GForm"));
    viewport()->setMouseTracking(true);
    // The paint event fills every exposed pixel itself, so Qt's automatic background fill would
    // only be drawn over.
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // Context menu events are suppressed so that a right click reaches mouseReleaseEvent, which
    // emits ContextMenuWanted itself after GridMouseUp.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Scroll ranges depend on the card's size and must exist before the first paint; a null card
    // gives empty ranges.
    UpdateScrollBars();
}

// Cell sizes scale with zoom but are never smaller than 4 x 3 pixels, so a width that rounds to 3
// at a small zoom is drawn as 4.
int TCardView::CellW() const { return std::max(4, static_cast<int>(std::lround(CellWidth * zoom_))); }
int TCardView::CellH() const { return std::max(3, static_cast<int>(std::lround(CellHeight * zoom_))); }
// A pitch is one cell plus the grid line after it, the distance from one cell's left edge to the
// next one's.
int TCardView::PitchX() const { return CellW() + GridLine; }
int TCardView::PitchY() const { return CellH() + GridLine; }

void TCardView::SetZoom(double zoom)
{
    // Zoom is kept between a quarter and double size; the ranges are rebuilt because the content
    // size follows the pitch.
    zoom_ = std::clamp(zoom, 0.25, 2.0);
    UpdateScrollBars();
    viewport()->update();
}

void TCardView::ZoomAround(double zoom, const QPoint& anchor)
{
    const double old = zoom_;
    const double next = std::clamp(zoom, 0.25, 2.0);
    // A request that clamps to the current zoom, such as 3.0 while already at 2.0, leaves the
    // scroll positions alone.
    if (next == old)
        return;
    // The body point under the anchor, in unscaled content pixels.
    const double cx = (anchor.x() + horizontalScrollBar()->value()) / double(PitchX());
    // cx and cy measure the spot under the anchor in cells, so it survives the pitch change. With
    // PitchX 20, scroll 100 and anchor x 50, cx is 7.5; at a new PitchX of 40 the scroll value
    // becomes 7.5 × 40 − 50 = 250.
    const double cy = (anchor.y() + verticalScrollBar()->value()) / double(PitchY());
    zoom_ = next;
    // Ranges are widened for the new pitch before the values are set; otherwise the scroll bars
    // would clamp the new values to the old, smaller range.
    UpdateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(cx * PitchX() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(cy * PitchY() - anchor.y())));
    viewport()->update();
}

// Rebuilds the ranges as well as repainting, so a change in the card's column or row count is
// picked up.
void TCardView::Refresh()
{
    UpdateScrollBars();
    viewport()->update();
}

void TCardView::SetRangeSelect(bool on)
{
    // Switching modes repaints because range mode changes both the highlight and whether the
    // dotted focus frame is drawn.
    rangeSelect_ = on;
    viewport()->update();
}

void TCardView::UpdateScrollBars()
{
    const int cols = card_ ? card_->ColCount : 0, rows = card_ ? card_->RowCount : 0;
    const int contentW = cols * PitchX(), contentH = rows * PitchY();
    const QSize vp = viewport()->size();
    // The range is the content beyond the viewport, so content that fits gives 0..0.
    horizontalScrollBar()->setRange(0, std::max(0, contentW - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, contentH - vp.height()));
    // A page is the viewport less one pitch, the part left over beside the pinned header column or
    // row, so paging moves by the visible body.
    horizontalScrollBar()->setPageStep(std::max(1, vp.width() - PitchX()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height() - PitchY()));
    horizontalScrollBar()->setSingleStep(PitchX());
    verticalScrollBar()->setSingleStep(PitchY());
}

void TCardView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The base handler runs first, so viewport()->size() already holds the new size when the
    // ranges are recomputed.
    UpdateScrollBars();
}

void TCardView::scrollContentsBy(int, int)
{
    // Cell positions are derived from the scroll values at paint time, so a full repaint is all
    // that scrolling needs, and the pinned headers stay in place.
    viewport()->update();
}

QRect TCardView::CellRect(int column, int row) const
{
    // Header column 0 and header row 0 stay at 0 on their axis; other cells are offset by
    // scrolling. For example, PitchX 20, column 3 and scroll 30 give x = 30. A body cell scrolled
    // under a header gets a coordinate below one pitch, and paintEvent clips it away.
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
    // The first pitch on each axis counts as the header whatever the scroll. For example, x 45
    // with PitchX 20 and scroll 30 gives column (45 + 30) / 20 = 3. A null card, a negative
    // coordinate or a point past the last column or row returns false with -1 in both outputs.
    int c = pos.x() < PitchX() ? 0 : (pos.x() + horizontalScrollBar()->value()) / PitchX();
    int r = pos.y() < PitchY() ? 0 : (pos.y() + verticalScrollBar()->value()) / PitchY();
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
    // Scrolls just enough to show a body cell whole. A cell partly under the header is scrolled
    // back by the overlap (left 12 with PitchX 20 moves back 8), and one past the far edge is
    // scrolled forward by its overhang. Header cells never cause scrolling.
    if (column > 0) {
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
    const QColor& buttonFace)
{
    // frame fills an inset box and outlines it with a cosmetic pen. It draws nothing when the
    // inset swallows the cell, as for a cell 8 pixels wide or less at inset 4.
    auto frame = [&](const QColor& pen, const QColor& brush, int inset) {
        const QRect f = rect.adjusted(inset, inset, -inset, -inset);
        if (f.width() <= 0 || f.height() <= 0)
            return;
        p.fillRect(f, brush);
        p.setPen(QPen(pen, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(f.adjusted(0, 0, -1, -1));
    };
    auto text = [&](const QString& s, const QColor& colour) {
        p.setPen(colour);
        p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, s);
    };
    auto glyph = [&]() {
        const int g = cell.Glyph;
        // Codes 0..127 map straight to characters; any other value is taken as one byte of the
        // legacy code page and decoded by codec::FromAnsi.
        if (g >= 0 && g < 128)
            return QString(QChar(g));
        return codec::FromAnsi(std::string(1, static_cast<char>(g)));
    };

    switch (cell.Kind) {
    case NumberCell: {
        p.fillRect(rect, White);
        const int g = cell.Glyph;
        // At most three digits are drawn, so 1234 gets n = 3 and shows as 123.
        const int n = g < 10 ? 1 : g < 100 ? 2 : 3;
        text(QString::number(g).left(n), Black);
        break;
    }
    case LabelCell:
        p.fillRect(rect, White);
        text(glyph(), Black);
        break;
    case SyncCell:
        // Only a black block inset by 4 is drawn, so the background from PaintCell shows around
        // it.
        frame(Black, Black, 4);
        break;
    case DoubleSheetCell:
        p.fillRect(rect, Cream);
        break;
    case FlagCell: {
        const QColor fill = cell.Marked ? SkyBlue : White;
        p.fillRect(rect, fill);
        frame(Green, fill, 4);
        text(glyph(), Red);
        break;
    }
    case LineCell: {
        p.fillRect(rect, cell.Marked ? buttonFace : White);
        // Inset 2 at the sides and 5 at top and bottom, the bar draws as a horizontal stroke and
        // vanishes when the cell is 10 pixels tall or less.
        const QRect bar = rect.adjusted(2, 5, -2, -5);
        if (bar.width() > 0 && bar.height() > 0)
            p.fillRect(bar, Black);
        break;
    }
    case BlockCell: {
        if (cell.Glyph == ' ')
            break; // a blank option shows as a gap, selected or not
        const QColor fill = cell.Marked ? buttonFace : White;
        p.fillRect(rect, fill);
        frame(Red, fill, 4);
        text(glyph(), Red);
        break;
    }
    case OverlapCell: {
        p.fillRect(rect, cell.Marked ? Yellow : White);
        // The 6 x 6 red square keeps its size at every zoom and is centred by integer halving.
        const int left = rect.left() + (rect.width() - 6) / 2;
        const int top = rect.top() + (rect.height() - 6) / 2;
        p.fillRect(QRect(left, top, 6, 6), Red);
        break;
    }
    default:
        break;
    }
}

void TCardView::PaintCell(QPainter& p, int column, int row, const QRect& rect)
{
    const CardCell cell = card_->CellAt(column, row);
    // The grid's own look first: white, or the highlight over a range being selected.
    QColor background = White;
    // The highlight covers only body cells inside GridSelection while range selection is on. Kinds
    // that fill their whole rectangle paint over it, so it stays visible only around a sync mark,
    // on a blank block option and on kinds GridDrawCell leaves undrawn.
    if (rangeSelect_ && column >= card_->GridSelection.Left && column <= card_->GridSelection.Right
        && row >= card_->GridSelection.Top && row <= card_->GridSelection.Bottom && column > 0 && row > 0)
        background = palette().color(QPalette::Highlight);
    p.fillRect(rect, background);
    GridDrawCell(p, cell, rect, palette().color(QPalette::Button));
    // The dotted focus frame marks the current body cell only outside range mode, where the
    // highlight shows the selection instead.
    if (!rangeSelect_ && column == card_->CurrentCol && row == card_->CurrentRow && column > 0 && row > 0) {
        QPen pen(Qt::black, 0, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void TCardView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const QRect exposed = event->rect();
    // The exposed area starts in the window colour. That is all a null or empty card gets, and it
    // is what shows past the grid's right and bottom edges.
    p.fillRect(exposed, palette().color(QPalette::Window));
    if (!card_ || card_->ColCount <= 0 || card_->RowCount <= 0)
        return;
    QFont f = font();
    // Only a pixel-sized font is scaled; a font set in points reports pixelSize -1 and is drawn
    // unscaled.
    if (zoom_ != 1.0 && f.pixelSize() > 0)
        f.setPixelSize(std::max(4, static_cast<int>(std::lround(f.pixelSize() * zoom_))));
    p.setFont(f);

    const int px = PitchX(), py = PitchY();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const int cols = card_->ColCount, rows = card_->RowCount;
    // Body columns and rows that touch the exposed rectangle.
    const int c0 = std::max(1, (std::max(exposed.left(), px) + sx) / px);
    const int c1 = std::min(cols - 1, (exposed.right() + sx) / px);
    const int r0 = std::max(1, (std::max(exposed.top(), py) + sy) / py);
    const int r1 = std::min(rows - 1, (exposed.bottom() + sy) / py);
    // gridW is how far the grid reaches into the viewport. fullW keeps at least the header pitch,
    // so with a single column the body strip has zero width and is skipped as invalid.
    const int gridW = std::min(viewport()->width(), cols * px - sx);
    const int gridH = std::min(viewport()->height(), rows * py - sy);
    const int fullW = cols > 1 ? std::max(px, gridW) : px;
    const int fullH = rows > 1 ? std::max(py, gridH) : py;

    // Each strip is clipped to itself and filled with the line colour first. Cells then cover
    // everything but the GridLine gaps, and the clip keeps body cells scrolled under a header from
    // drawing over it.
    auto gridLines = [&](const QRect& clip) {
        p.setClipRect(clip);
        p.fillRect(clip, LineColor);
    };

    // Body.
    const QRect body(px, py, fullW - px, fullH - py);
    if (body.isValid() && body.intersects(exposed)) {
        gridLines(body & exposed);
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r)
                PaintCell(p, c, r, CellRect(c, r));
    }
    // Header row, then header column, then the corner: they stay put.
    const QRect top(px, 0, fullW - px, py);
    // The header row reuses c0..c1, so its cells follow horizontal scrolling while staying at y 0;
    // the header column below does the same with r0..r1.
    if (top.isValid() && top.intersects(exposed)) {
        gridLines(top & exposed);
        for (int c = c0; c <= c1; ++c)
            PaintCell(p, c, 0, CellRect(c, 0));
    }
    const QRect left(0, py, px, fullH - py);
    if (left.isValid() && left.intersects(exposed)) {
        gridLines(left & exposed);
        for (int r = r0; r <= r1; ++r)
            PaintCell(p, 0, r, CellRect(0, r));
    }
    const QRect corner(0, 0, px, py);
    if (corner.intersects(exposed)) {
        gridLines(corner & exposed);
        PaintCell(p, 0, 0, CellRect(0, 0));
    }
}

void TCardView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        int c, r;
        // The grid moves its focused cell to a clicked body cell.
        if (CellAtPos(pos, c, r) && c > 0 && r > 0) {
            card_->CurrentCol = c;
            card_->CurrentRow = r;
            // A click collapses the selection to the clicked cell and makes it the drag anchor.
            // Clicks on headers or outside the card change nothing here but are still emitted.
            card_->GridSelection = GRect{c, r, c, r};
            anchorCol_ = c;
            anchorRow_ = r;
            viewport()->update();
        }
    }
    // Emitted for every button after the view's own update, so listeners see the new current cell.
    emit GridMouseDown(this, event->button(), event->modifiers(), pos);
}

void TCardView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Drag selection needs range mode and a left press made in this view; anchorCol_ above 0 holds
    // once a press has landed on a body cell.
    if (rangeSelect_ && leftDown_ && (event->buttons() & Qt::LeftButton)) {
        int c, r;
        if (CellAtPos(pos, c, r) && c > 0 && r > 0 && anchorCol_ > 0) {
            card_->CurrentCol = c;
            card_->CurrentRow = r;
            // The rectangle is normalised from anchor and pointer, so dragging from (5,4) to (2,6)
            // selects columns 2 to 5 and rows 4 to 6, and the current cell follows the pointer.
            card_->GridSelection = GRect{std::min(anchorCol_, c), std::min(anchorRow_, r),
                std::max(anchorCol_, c), std::max(anchorRow_, r)};
            viewport()->update();
        }
    }
    emit GridMouseMove(this, event->buttons(), event->modifiers(), pos);
}

void TCardView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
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
    // keyConsumed_ is cleared before the emit and read right after it. Only a handler that sets it
    // while GridKeyDown runs keeps the key from the scroll area's own handling, such as arrow-key
    // scrolling.
    keyConsumed_ = false;
    emit GridKeyDown(this, event->key(), event->modifiers());
    if (keyConsumed_) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TCardView::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat releases are skipped, so GridKeyUp fires once, when the key really comes up.
    if (!event->isAutoRepeat())
        emit GridKeyUp(this, event->key(), event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TCardView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120 units, so 240 gives 2 steps and −120 gives −1. Smaller partial deltas
        // round to 0 and are dropped, but the event is still accepted, so Ctrl+wheel never
        // scrolls.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            emit ZoomRequested(this, steps, event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
