// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card's grid: shows a GForm's cell map on 25 x 15 px cells with one-pixel
// grid lines, keeps the header row and column in place while the card scrolls,
// repaints only the cells that are exposed or changed, and turns mouse
// positions into cells. The cells themselves are painted by TCardPainter.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPixmap>

#include "ui/card/CardPainter.h"
#include "model/Command.h"

class GForm;
class TBackdrop;
class TBackdrops;
struct TSheetBackdrop;
struct GCellLevel;
struct CardCell;
enum class THandle;

class TCardView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int CellWidth = TCardPainter::CellWidth;
    static constexpr int CellHeight = TCardPainter::CellHeight;
    static constexpr int GridLine = TCardPainter::GridLine;

    explicit TCardView(GForm* card, QWidget* parent = nullptr);

    GForm* Card() const { return card_; }

    // Where the view stands on its card: zoom, scroll and focused cell.
    struct TPlace {
        double Zoom = 1.0;
        int ScrollX = 0, ScrollY = 0;
        int Col = 0, Row = 0;
    };
    TPlace Place() const;
    // Shows another card (or none) from `place`; the trial marks and the
    // re-order numbers are the new card's owner's to set again.
    void SetCard(GForm* card, const TPlace& place);
    void SetCard(GForm* card) { SetCard(card, TPlace()); }
    // The grid's focused cell (0s before the first click on the body).
    int CurrentCol() const { return currentCol_; }
    int CurrentRow() const { return currentRow_; }
    // Moves the focused cell to a body cell and scrolls it into sight; while
    // a range is anchored from the keyboard, the range follows it.
    void SetCurrentCell(int column, int row);
    // One step of the arrow keys; the first step starts on the first body
    // cell in sight.
    void StepCurrentCell(int dc, int dr);
    // Anchors a range at the focused cell, as a press of the left button
    // does: a detection line drawn from the keyboard.
    void AnchorRange();
    // The page's caption ("格式A"): the view's accessible name.
    void SetCaption(const QString& caption);
    // What a screen reader hears of the focused cell: "格式A，X 48，Y 19，格式标志".
    QString CellDescription() const;
    // The same of any body cell, without the caption: "X 48，Y 19，格式标志，已选择";
    // empty outside the body. The card's table cells are named with it.
    QString CellWords(int column, int row) const;
    // Whether a body cell shows as selected (an object's cell, not a gap).
    bool CellSelected(int column, int row) const;
    // After the card was rebuilt or its selection changed: resize and repaint.
    void Refresh();
    // Repaints only the viewport area of the grid cells `gridCells` (columns
    // left..right, rows top..bottom, inclusive), e.g. the old and the new
    // place of moved objects. The grid's size must not have changed.
    void UpdateCells(const QRect& gridCells);
    // The cell under a viewport position; false (and -1s) outside every cell.
    bool CellAtPos(const QPoint& pos, int& column, int& row) const;
    // A cell's rectangle in viewport coordinates (without its grid lines).
    QRect CellRect(int column, int row) const;
    // Scrolls so that a body cell is visible.
    void EnsureVisible(int column, int row);

    // While a detection line is drawn the grid selects a range by dragging
    // and draws its focused cell as selected.
    void SetRangeSelect(bool on);
    bool RangeSelect() const { return rangeSelect_; }

    // The answer cells filled in a trial read, drawn as filled bubbles; null
    // for none. The view does not own them; whoever changes them repaints the
    // changed cells with UpdateCells.
    void SetMarks(const GMarks* marks);
    const GMarks* Marks() const { return marks_; }

    // While this card's blocks are re-ordered: blocks already taken show
    // their place in the new order.
    void SetOrderShown(bool on);
    bool OrderShown() const { return orderShown_; }

    // The scanned cards shown behind the grid (null: none), with the handles
    // of their fit and the cells the check against the scan is about.
    void SetBackdrops(TBackdrops* backdrops);
    TBackdrops* Backdrops() const { return backdrops_; }
    // The handle of the shown backdrop near a viewport position (within a
    // cell and a half), or THandle::None.
    THandle HandleAt(const QPoint& pos) const;
    // A handle's centre in viewport coordinates.
    QPointF HandleCentre(THandle handle) const;
    // A filled sheet read in 试读 (null: none). While it is set and was read
    // as this view's card, it is drawn in place of the card's own backdrop,
    // the cells it read as marked outlined, and each option cell tells its
    // level on hover. The view does not own it.
    void SetSheet(TSheetBackdrop* sheet);
    TSheetBackdrop* Sheet() const { return sheet_; }
    // The picture behind the grid now: the sheet's when one is shown for this
    // card, else the card's backdrop when it is drawn; null for none.
    TBackdrop* ShownBackdrop() const;
    // What the shown sheet measured at a cell; null where it measured nothing.
    const GCellLevel* SheetCellAt(int column, int row) const;
    // "图片上此格灰度 12.4（0–15），读为填涂": the hover text of a cell; empty
    // where the shown sheet measured nothing.
    QString SheetCellText(int column, int row) const;
    // Pixels per cell, with the grid line: what a pulled handle divides by.
    int CellPitchX() const { return PitchX(); }
    int CellPitchY() const { return PitchY(); }

    // The characters a block being set up would put on the card, by grid
    // cell (column, row), drawn over the cells and any picture so that each
    // can be compared with the bubble printed there. Empty for none.
    void SetPreview(const QHash<QPoint, QString>& cells);
    QString PreviewAt(int column, int row) const { return preview_.value(QPoint(column, row)); }

    // Zoom factor (1.0 is 100 %); cell sizes scale with it.
    void SetZoom(double zoom);
    // Zooms keeping the point `anchor` of the viewport over the same cell.
    void ZoomAround(double zoom, const QPoint& anchor);
    // A key-down handler that used the key calls this so the view does not scroll.
    void ConsumeKey() { keyConsumed_ = true; }
    double Zoom() const { return zoom_; }

    // The painter that draws this view's cells, at the view's zoom and font.
    TCardPainter& Painter() { return painter_; }

    // Paints one cell from the card's cell map, by its kind, at 100 %.
    static void GridDrawCell(QPainter& p, const CardCell& cell, const QRect& rect,
        const QColor& selected);

    static const QColor White, Black, Cream, SkyBlue, Yellow, Green, Red, LineColor;

signals:
    void GridMouseDown(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridMouseMove(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridMouseUp(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridKeyUp(TCardView* view, int key, Qt::KeyboardModifiers mods);
    void GridKeyDown(TCardView* view, int key, Qt::KeyboardModifiers mods);
    void ContextMenuWanted(TCardView* view, const QPoint& globalPos);
    // The focused cell moved by the keyboard.
    void CurrentCellChanged(TCardView* view, int column, int row);
    void ZoomRequested(TCardView* view, int steps, const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    int PitchX() const;
    int PitchY() const;
    int CellW() const;
    int CellH() const;
    void UpdateScrollBars();
    void PaintArea(QPainter& p, const QRect& exposed);
    // The accessible description follows the focused cell and what it shows.
    void UpdateDescription();
    void PaintBackdropMarks(QPainter& p);
    void PaintSheetMarks(QPainter& p, const QRect& exposed);
    void PaintPreview(QPainter& p, const QRect& exposed);
    bool SheetShown() const;

    GForm* card_;
    int currentCol_ = 0;
    int currentRow_ = 0;
    GRect gridSelection_; // the grid's own selection (one cell unless a range is dragged)
    bool rangeSelect_ = false;
    bool leftDown_ = false;
    int anchorCol_ = -1;
    int anchorRow_ = -1;
    double zoom_ = 1.0;
    bool keyConsumed_ = false;
    bool deletePressed_ = false; // the last Delete press reached the card itself
    TCardPainter painter_;
    const GMarks* marks_ = nullptr;
    bool orderShown_ = false;
    bool keyAnchored_ = false; // the range's anchor was set from the keyboard
    QString caption_;
    TBackdrops* backdrops_ = nullptr;
    TSheetBackdrop* sheet_ = nullptr;
    QHash<QPoint, QString> preview_;
    QPixmap handlePixmap_; // one handle, drawn at its size
    int handleRadius_ = 0;
};
