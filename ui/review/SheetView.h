// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// One scanned sheet with the card's grid drawn over it where the reading
// found the card: every option cell framed through the card map, the cells
// now marked outlined in blue, the cells read in doubt framed in orange, the
// question in focus framed in green. Hovering a cell tells its level; a
// click on it asks the window to toggle its mark.
//
// Keys, while the view has the focus: Up and Down (or Tab and Shift+Tab,
// which leave the view past the last question) move the question in focus;
// an option character of that question sets its answer; Delete clears it.
// Ctrl with +, - and 0 (or Ctrl and the wheel, at the pointer) magnify the
// sheet: a 150 dpi card fitted into the view leaves its bubbles a few pixels
// wide. Magnified, the question in focus is kept in view, the wheel scrolls
// and a drag from outside the cells moves the sheet.
// The view holds the shown sheet's pixels only.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/Results.h"
#include "model/Reading.h"
#include "scan/Calibration.h"

class GForm;

class TSheetView : public QWidget {
    Q_OBJECT
public:
    explicit TSheetView(QWidget* parent = nullptr);

    // One question's option cells, in option order.
    struct Question {
        int Block = 0, Index = 0;   // the block, the question of it (from 0)
        char Type = 'S';            // the block's question type
        std::string Options;        // one character per cell
        std::vector<std::pair<int, int>> Cells; // grid (column, row)
    };

    // Shows a sheet: its picture (may be null: the file is gone), the card
    // it was read as, where the card lies in the picture (may be invalid:
    // the cells are then listed only), the cells measured and the marks now.
    void SetSheet(QImage picture, const GForm* card, const GCardMap& map, std::vector<GStoredCell> cells,
        const GMarks& marks);
    void Clear();
    void SetMarks(const GMarks& marks);
    const GMarks& Marks() const { return marks_; }
    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& Picture() const { return picture_; }

    const std::vector<Question>& Questions() const { return questions_; }
    int FocusedQuestion() const { return focused_; }
    void SetFocusedQuestion(int index);

    // Where grid cell (column, row) lies in the view, as a polygon; empty
    // when it is not drawn (no picture, no map, not an option cell).
    QPolygonF CellPolygon(int column, int row) const;
    // The option cell under `point` (view coordinates); false for none.
    bool CellAt(const QPointF& point, int* column, int* row) const;
    // The hover text of cell (column, row): its level and whether it is marked.
    QString CellText(int column, int row) const;
    // Question `index`: where it is, its options with their levels, and how
    // it is answered now. Empty for no question.
    QString QuestionText(int index) const;

    // How much the sheet is magnified over fitting the view (1: the whole sheet).
    double Zoom() const { return zoom_; }
    // Magnifies by `factor`, keeping the sheet's point under `anchor` (view
    // coordinates) where it is.
    void ZoomBy(double factor, const QPointF& anchor);
    void ZoomToFit();

signals:
    void CellClicked(int column, int row);
    // A key answered the focused question: these cells' marks turn over.
    void CellsToggled(const std::vector<std::pair<int, int>>& cells);
    void FocusedQuestionChanged(int index);
    // The question in focus, or how it is answered, changed: its text now.
    void FocusedQuestionText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Layout();
    // Moves the magnified sheet so that `box` (view coordinates) is in view.
    void Reveal(const QRectF& box);
    // The bounding box of question `index` in view coordinates.
    QRectF QuestionBox(int index) const;
    // Whether `key` is an option character of the focused question.
    bool TakesCharacter(const QString& text) const;
    void Describe();

    QImage picture_;
    QPixmap scaled_; // the picture at the view's size, made when the size changes
    const GForm* card_ = nullptr;
    GCardMap map_;
    std::vector<GStoredCell> cells_;
    std::map<std::pair<int, int>, std::size_t> cellIndex_;
    std::map<std::pair<int, int>, QPolygonF> polygons_; // in view coordinates
    GMarks marks_;
    std::vector<Question> questions_;
    int focused_ = -1;
    double scale_ = 1;
    QPointF origin_;
    double zoom_ = 1;
    QPointF centre_;        // the picture's point at the view's centre when magnified
    bool dragging_ = false;
    QPointF dragFrom_;
};
