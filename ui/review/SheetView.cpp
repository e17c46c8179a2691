// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/SheetView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "model/Commandf.h"
#include "model/Form.h"

namespace {

// A cell's frame covers most of the cell, as the reader's bubble does.
constexpr double kHalf = 0.42;
// Magnified no further than four screen pixels to an image pixel.
constexpr double kMostPixels = 4;
// One wheel notch or Ctrl with plus magnifies by this factor, and Ctrl with minus divides by it.
constexpr double kZoomStep = 1.25;

// Questions of type 'M' or 'm' take typed options in and out one by one; every other type keeps
// one answer.
bool IsMulti(char type)
{
    return type == 'M' || type == 'm';
}

} // namespace

// A strong focus policy lets both Tab and a click bring keys here; Describe runs now so a screen
// reader has a description before any sheet is set.
TSheetView::TSheetView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(240, 320);
    setAccessibleName(QStringLiteral("答题卡图像"));
    Describe();
}

// The zoom and the centre are left as they are, so the next sheet opens at the same magnification.
void TSheetView::Clear()
{
    picture_ = QImage();
    scaled_ = QPixmap();
    card_ = nullptr;
    map_ = GCardMap();
    cells_.clear();
    cellIndex_.clear();
    polygons_.clear();
    marks_.clear();
    questions_.clear();
    focused_ = -1;
    Describe();
    update();
}

// The card is held by pointer and read again in every Layout, so it must stay alive while this
// sheet is shown.
void TSheetView::SetSheet(QImage picture, const GForm* card, const GCardMap& map, std::vector<GStoredCell> cells,
    const GMarks& marks)
{
    picture_ = std::move(picture);
    card_ = card;
    map_ = map;
    cells_ = std::move(cells);
    marks_ = marks;
    cellIndex_.clear();
    // Keyed by (column, row); emplace keeps the first cell where two share a place.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        cellIndex_.emplace(std::make_pair(cells_[i].Column, cells_[i].Row), i);
    // The questions, in block order, from the cells measured: each cell is
    // an option of one question (or of several where blocks overlap).
    questions_.clear();
    // Maps (block, question) to its place in questions_, so the cells of one question are gathered
    // even when they are not next to each other in cells_.
    std::map<std::pair<int, int>, std::size_t> byQuestion;
    if (card_) {
        for (const GStoredCell& c : cells_) {
            for (const GOptionRef& o : OptionsAt(*card_, c.Column, c.Row)) {
                const auto key = std::make_pair(o.Block, o.Question);
                auto found = byQuestion.find(key);
                if (found == byQuestion.end()) {
                    Question q;
                    q.Block = o.Block;
                    q.Index = o.Question;
                    // Each option appends one character to Options and one cell to Cells, so
                    // Options[i] always names Cells[i].
                    q.Type = card_->Blocks[static_cast<std::size_t>(o.Block)]->QuestionType;
                    found = byQuestion.emplace(key, questions_.size()).first;
                    questions_.push_back(std::move(q));
                }
                Question& q = questions_[found->second];
                q.Options += o.Char;
                q.Cells.emplace_back(c.Column, c.Row);
            }
        }
        // Sorting after grouping is safe: the positions in byQuestion are not used again once the
        // loop ends.
        std::stable_sort(questions_.begin(), questions_.end(),
            [](const Question& a, const Question& b) { return std::tie(a.Block, a.Index) < std::tie(b.Block, b.Index); });
    }
    // A question index from the previous sheet means nothing for this one.
    focused_ = -1;
    Layout();
    Describe();
    update();
}

// Only the marks change, so the polygons stay and no Layout is needed.
void TSheetView::SetMarks(const GMarks& marks)
{
    marks_ = marks;
    Describe();
    update();
}

// An index outside the questions is taken as -1, no focus; e.g. 5 with three questions clears the
// focus.
void TSheetView::SetFocusedQuestion(int index)
{
    if (index < -1 || index >= static_cast<int>(questions_.size()))
        index = -1;
    if (index == focused_)
        return;
    focused_ = index;
    // Only a magnified sheet can have the question out of view; the fitted sheet shows every cell.
    if (zoom_ > 1 && focused_ >= 0)
        Reveal(QuestionBox(focused_));
    Describe();
    update();
    emit FocusedQuestionChanged(focused_);
}

// Unites the frames of the question's cells; with no map or no picture there are no polygons, so
// the box stays null and callers skip it.
QRectF TSheetView::QuestionBox(int index) const
{
    QRectF box;
    if (index >= 0 && index < static_cast<int>(questions_.size()))
        for (const auto& cell : questions_[static_cast<std::size_t>(index)].Cells)
            box = box.united(CellPolygon(cell.first, cell.second).boundingRect());
    return box;
}

void TSheetView::Reveal(const QRectF& box)
{
    // A box already wholly in view leaves the sheet still; otherwise the box's centre becomes the
    // view's centre.
    if (box.isNull() || rect().contains(box.toAlignedRect()))
        return;
    centre_ = (box.center() - origin_) / scale_;
    Layout();
}

void TSheetView::ZoomBy(double factor, const QPointF& anchor)
{
    if (picture_.isNull())
        return;
    // Taken before the zoom changes, in picture pixels, so it names the same point of the sheet
    // after the zoom.
    const QPointF under = (anchor - origin_) / scale_; // the picture's point under the anchor
    const double before = scale_;
    zoom_ *= factor;
    // Repeated steps in and out need not land exactly on 1 (e.g. 1.25 then 0.8); anything this
    // close counts as fitted.
    if (zoom_ < 1.0001)
        zoom_ = 1;
    // Lay out once to learn the new scale, then place `under` at the anchor.
    Layout();
    // When the clamp in Layout left the scale unchanged there is nothing to move; at zoom 1 the
    // picture is centred anyway.
    if (scale_ != before && zoom_ > 1) {
        // Chosen so that origin_ + under × scale_ equals the anchor: the view centre lies (centre
        // − anchor) / scale_ picture pixels from `under`.
        centre_ = under + (QPointF(width() / 2.0, height() / 2.0) - anchor) / scale_;
        Layout();
    }
    update();
}

void TSheetView::ZoomToFit()
{
    zoom_ = 1;
    Layout();
    update();
}

void TSheetView::wheelEvent(QWheelEvent* event)
{
    const QPoint steps = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch reports 120, so each notch zooms by 1.25, and a half notch on a fine wheel by
        // its square root.
        if (steps.y() != 0)
            ZoomBy(std::pow(kZoomStep, steps.y() / 120.0), event->position());
        event->accept();
        return;
    }
    // Unmagnified, the wheel without Ctrl goes on to the parent, e.g. an enclosing scroll area.
    if (zoom_ <= 1)
        return QWidget::wheelEvent(event);
    // Scrolled as a page is: the wheel down moves the sheet up.
    QPointF by(steps.x(), steps.y());
    // Shift turns vertical wheel movement into horizontal scrolling.
    if (event->modifiers() & Qt::ShiftModifier)
        by = QPointF(by.y(), by.x());
    // Dividing by the scale turns screen pixels into picture pixels, so one notch moves the sheet
    // the same distance on screen at any zoom.
    centre_ -= by / scale_;
    Layout();
    update();
    event->accept();
}

void TSheetView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    // The centre moves against the pointer, so the sheet follows the hand; Layout then holds it
    // inside the edges.
    centre_ -= (event->position() - dragFrom_) / scale_;
    dragFrom_ = event->position();
    Layout();
    update();
}

void TSheetView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

QString TSheetView::QuestionText(int index) const
{
    if (index < 0 || index >= static_cast<int>(questions_.size()))
        return QString();
    const Question& q = questions_[static_cast<std::size_t>(index)];
    QString answer, levels;
    // The answer lists the options whose cells are marked; a level is listed only for a cell that
    // was measured.
    for (std::size_t i = 0; i < q.Cells.size(); ++i) {
        const QChar option = QChar::fromLatin1(q.Options[i]);
        if (marks_.count(q.Cells[i]))
            answer += option;
        const auto found = cellIndex_.find(q.Cells[i]);
        if (found != cellIndex_.end())
            levels += QStringLiteral(" %1 %2").arg(option).arg(cells_[found->second].Level, 0, 'f', 1);
    }
    // Block and question are shown counted from 1, and the levels with one decimal.
    return QStringLiteral("数据块 %1 第 %2 题，选项 %3，现填涂：%4\n灰度：%5")
        .arg(q.Block + 1)
        .arg(q.Index + 1)
        .arg(QString::fromLatin1(q.Options.c_str()), answer.isEmpty() ? QStringLiteral("无") : answer,
            levels.trimmed());
}

void TSheetView::Describe()
{
    // A screen reader hears which question is in focus and how it is answered;
    // the window shows the same beside the record.
    const QString text = QuestionText(focused_);
    // With no question in focus, the description tells how to use the view, or that there is
    // nothing to show.
    if (text.isEmpty())
        setAccessibleDescription(questions_.empty()
                ? QStringLiteral("没有可显示的选项格")
                : QStringLiteral("上下方向键选择题目，输入选项字符作答，点击选项格改变填涂；Ctrl 加减号放大缩小"));
    else
        setAccessibleDescription(text);
    // Emitted also when empty, so the window clears its text when the focus goes.
    emit FocusedQuestionText(text);
}

// Rebuilds the scale, the origin, the cached pixmap and every polygon; it must run after any
// change of size, sheet, zoom or centre, since painting and hit testing read only what it leaves.
void TSheetView::Layout()
{
    polygons_.clear();
    scaled_ = QPixmap();
    if (picture_.isNull())
        return;
    const double sx = width() / static_cast<double>(picture_.width());
    const double sy = height() / static_cast<double>(picture_.height());
    const double fit = std::min(sx, sy);
    // The zoom is held so that scale_ stays at most four; e.g. a 1240-pixel-wide picture fitted at
    // 0.5 may be magnified up to 8 times.
    zoom_ = std::clamp(zoom_, 1.0, std::max(1.0, kMostPixels / fit));
    scale_ = fit * zoom_;
    const QSizeF shown(picture_.width() * scale_, picture_.height() * scale_);
    if (zoom_ <= 1) {
        origin_ = QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2);
        // Fitted, the picture is scaled once per size; magnified, each paint
        // scales only the part in view, so no huge copy is ever made.
        const QSize size(std::max(1, static_cast<int>(shown.width())), std::max(1, static_cast<int>(shown.height())));
        scaled_ = QPixmap::fromImage(picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        // The sheet's edge never comes further in than the view's edge, and
        // a side narrower than the view stays centred.
        auto place = [](double view, double picture, double centre, double scale) {
            if (picture <= view)
                return (view - picture) / 2;
            return std::clamp(view / 2 - centre * scale, view - picture, 0.0);
        };
        origin_ = QPointF(place(width(), shown.width(), centre_.x(), scale_),
            place(height(), shown.height(), centre_.y(), scale_));
        // The centre is read back from the clamped origin, so a drag past an edge does not build
        // up a distance that would have to be dragged back first.
        centre_ = (QPointF(width() / 2.0, height() / 2.0) - origin_) / scale_;
    }
    // Without a card or a valid map the picture alone is shown; no polygons means no cell can be
    // hovered or clicked.
    if (!card_ || !map_.Valid())
        return;
    for (const GStoredCell& c : cells_) {
        const double x = card_->CardX(c.Row), y = card_->CardY(c.Column);
        QPolygonF poly;
        // Each corner, ±0.42 of a cell around its centre in card units, is mapped through the card
        // map on its own and then scaled and offset into the view, so the frame follows however
        // the map places the card in the picture.
        for (auto [dx, dy] : {std::pair{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}}) {
            const cv::Point2d p = map_.ImagePoint(x + dx, y + dy);
            poly << origin_ + QPointF(p.x, p.y) * scale_;
        }
        polygons_.emplace(std::make_pair(c.Column, c.Row), poly);
    }
}

void TSheetView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

QPolygonF TSheetView::CellPolygon(int column, int row) const
{
    const auto found = polygons_.find({column, row});
    return found == polygons_.end() ? QPolygonF() : found->second;
}

// The first polygon holding the point, in (column, row) order, wins where frames overlap.
bool TSheetView::CellAt(const QPointF& point, int* column, int* row) const
{
    for (const auto& [cell, poly] : polygons_)
        if (poly.containsPoint(point, Qt::OddEvenFill)) {
            *column = cell.first;
            *row = cell.second;
            return true;
        }
    return false;
}

QString TSheetView::CellText(int column, int row) const
{
    const auto found = cellIndex_.find({column, row});
    if (found == cellIndex_.end())
        return QString();
    const GStoredCell& c = cells_[found->second];
    QString text = QStringLiteral("灰度 %1（读为%2）").arg(c.Level, 0, 'f', 1).arg(c.Marked ? QStringLiteral("填涂") : QStringLiteral("未填涂"));
    if (c.Doubtful)
        text += QStringLiteral("，接近识别灰度");
    // A difference between the marks now and the reading adds a note saying which way the mark was
    // changed.
    if (marks_.count({column, row}) != (c.Marked ? 1u : 0u))
        text += marks_.count({column, row}) ? QStringLiteral("；已改为填涂") : QStringLiteral("；已改为未填涂");
    return text;
}

void TSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (picture_.isNull()) {
        p.setPen(palette().text().color());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
            cells_.empty() ? QStringLiteral("没有答题卡") : QStringLiteral("图像无法显示"));
        return;
    }
    // Fitted, the cached pixmap is drawn; magnified, the image is drawn straight into its target
    // rectangle, and the painter draws only the part inside the widget.
    if (zoom_ <= 1) {
        p.drawPixmap(origin_, scaled_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(origin_, QSizeF(picture_.width() * scale_, picture_.height() * scale_)), picture_);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The line width follows the drawn lane pitch, a fourteenth of it, and never falls below one
    // pixel.
    const double pen = std::max(1.0, scale_ * map_.LanePitch / 14);
    // The grid: every option cell, thin, so the print and the pencil show through.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 150, 0, 150), 1));
    for (const auto& [cell, poly] : polygons_)
        p.drawPolygon(poly);
    // A second pass, so marks and doubt frames lie over the thin grid rather than under it.
    for (const auto& [cell, poly] : polygons_) {
        const auto found = cellIndex_.find(cell);
        const bool doubtful = found != cellIndex_.end() && cells_[found->second].Doubtful;
        if (marks_.count(cell)) {
            p.setPen(QPen(QColor(20, 80, 255), pen * 1.5));
            p.drawPolygon(poly);
        }
        if (doubtful) {
            p.setPen(QPen(QColor(255, 140, 0), pen, Qt::DashLine));
            // Two pen widths out from the cell, so the dashed frame does not hide the blue outline
            // of a marked cell.
            p.drawPolygon(poly.boundingRect().adjusted(-pen * 2, -pen * 2, pen * 2, pen * 2));
        }
    }
    // Four pen widths out, so the green box clears the orange frames inside it.
    if (focused_ >= 0) {
        const QRectF box = QuestionBox(focused_);
        if (!box.isNull()) {
            p.setPen(QPen(QColor(0, 170, 60), pen * 2));
            p.drawRect(box.adjusted(-pen * 4, -pen * 4, pen * 4, pen * 4));
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 2));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void TSheetView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    int column = 0, row = 0;
    // Only a magnified sheet can be dragged, and only from outside the cells, so a press on a cell
    // still toggles it.
    if (event->button() == Qt::LeftButton && zoom_ > 1 && !CellAt(event->position(), &column, &row)) {
        // Outside the cells, a drag moves the magnified sheet.
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton || !CellAt(event->position(), &column, &row))
        return QWidget::mousePressEvent(event);
    // The question clicked comes into focus, so that keys go on from there.
    for (std::size_t q = 0; q < questions_.size(); ++q)
        for (const auto& cell : questions_[q].Cells)
            if (cell == std::make_pair(column, row)) {
                SetFocusedQuestion(static_cast<int>(q));
                // Ends the outer loop as well: the first question holding the cell takes the
                // focus.
                q = questions_.size() - 1;
                break;
            }
    // Sent even for a cell that belongs to no question.
    emit CellClicked(column, row);
}

bool TSheetView::TakesCharacter(const QString& text) const
{
    // Only printable ASCII from 0x21 to 0x7e counts; space, control characters and anything wider
    // never answer.
    if (focused_ < 0 || text.size() != 1 || text[0].unicode() > 0x7e || text[0].unicode() <= 0x20)
        return false;
    const Question& q = questions_[static_cast<std::size_t>(focused_)];
    // The typed character is tried first, then its upper case; e.g. 'a' answers a question whose
    // options are "ABCD".
    return q.Options.find(static_cast<char>(text[0].unicode())) != std::string::npos
        || q.Options.find(static_cast<char>(text[0].toUpper().unicode())) != std::string::npos;
}

bool TSheetView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // An option character of the question in focus answers it, even
        // where the window gives the same key to a command (N, P).
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Shift or keypad may accompany the key, so e.g. Ctrl+N still reaches the window's
        // command.
        if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0 && TakesCharacter(key->text())) {
            // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing
            // the shortcut.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int column = 0, row = 0;
        if (CellAt(help->pos(), &column, &row))
            QToolTip::showText(help->globalPos(), CellText(column, row), this);
        else
            QToolTip::hideText();
        // Handled either way, so a tooltip left over from a cell is hidden once the pointer leaves
        // the cells.
        return true;
    }
    return QWidget::event(event);
}

bool TSheetView::focusNextPrevChild(bool next)
{
    // Tab steps through the questions, then on to the next control.
    const int to = focused_ + (next ? 1 : -1);
    // With three questions and the second in focus, Tab focuses the third; from the third, Tab
    // clears the focus and moves on; Shift+Tab with no question in focus leaves at once.
    if (hasFocus() && !questions_.empty() && to >= 0 && to < static_cast<int>(questions_.size())
        && !(focused_ < 0 && !next)) {
        SetFocusedQuestion(to);
        return true;
    }
    SetFocusedQuestion(-1);
    return QWidget::focusNextPrevChild(next);
}

// Ctrl keys are tried first; a Ctrl key that is not a zoom key falls through to the keys below.
void TSheetView::keyPressEvent(QKeyEvent* event)
{
    const int n = static_cast<int>(questions_.size());
    if (event->modifiers() & Qt::ControlModifier) {
        const QPointF middle(width() / 2.0, height() / 2.0);
        switch (event->key()) {
        case Qt::Key_Plus:
        // Equal is taken as well, since plus usually needs Shift on the same key.
        case Qt::Key_Equal:
            ZoomBy(kZoomStep, middle);
            // Zooming about the middle can push the focused question out of view, so it is brought
            // back.
            if (focused_ >= 0)
                Reveal(QuestionBox(focused_));
            return;
        case Qt::Key_Minus:
            ZoomBy(1 / kZoomStep, middle);
            return;
        case Qt::Key_0:
            ZoomToFit();
            return;
        default:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // With no question in focus, both Down and Up start at the first question.
        if (n)
            SetFocusedQuestion(std::min(n - 1, focused_ + 1));
        return;
    case Qt::Key_Up:
        if (n)
            SetFocusedQuestion(std::max(0, focused_ - 1));
        return;
    case Qt::Key_Home:
        if (n)
            SetFocusedQuestion(0);
        return;
    case Qt::Key_End:
        if (n)
            SetFocusedQuestion(n - 1);
        return;
    // The first Escape clears the focus; with none, it goes on to the parent.
    case Qt::Key_Escape:
        if (focused_ >= 0) {
            SetFocusedQuestion(-1);
            return;
        }
        break;
    // Toggling every marked cell of the question clears its answer; nothing is emitted when none
    // is marked.
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (focused_ >= 0) {
            std::vector<std::pair<int, int>> toggled;
            for (const auto& cell : questions_[static_cast<std::size_t>(focused_)].Cells)
                if (marks_.count(cell))
                    toggled.push_back(cell);
            if (!toggled.empty())
                emit CellsToggled(toggled);
            return;
        }
        break;
    default:
        break;
    }
    if (TakesCharacter(event->text())) {
        const Question& q = questions_[static_cast<std::size_t>(focused_)];
        char typed = static_cast<char>(event->text()[0].unicode());
        // Falls back to the upper case exactly as TakesCharacter matched it.
        if (q.Options.find(typed) == std::string::npos)
            typed = static_cast<char>(event->text()[0].toUpper().unicode());
        // A multiple choice takes the option in or out; any other question
        // takes the typed option as its only answer.
        std::vector<std::pair<int, int>> toggled;
        for (std::size_t i = 0; i < q.Cells.size(); ++i) {
            const bool on = marks_.count(q.Cells[i]) != 0;
            // Options "ABCD" with A marked: typing C on a single answer toggles A off and C on; on
            // a multiple choice only C turns over, and typing an option that is already marked in
            // a single answer changes nothing.
            const bool want = q.Options[i] == typed ? (IsMulti(q.Type) ? !on : true) : (IsMulti(q.Type) ? on : false);
            if (on != want)
                toggled.push_back(q.Cells[i]);
        }
        if (!toggled.empty())
            emit CellsToggled(toggled);
        return;
    }
    QWidget::keyPressEvent(event);
}
