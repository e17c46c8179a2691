// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/CardAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include "ui/card/CardView.h"
#include "model/Form.h"

namespace {

class TCardTable;

// One body cell. It holds no state of its own: whatever it says is asked of
// the view at the moment, so that it stays true after any edit.
class TCardCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // row_ and column_ count from zero, but the view counts cells from one, hence the +1 on each
    // call to the view.
    TCardCell(TCardView* view, int row, int column) : view_(view), row_(row), column_(column) {}

    // A cell goes invalid once the view is destroyed, once it has no card, or once the card
    // shrinks so that the cell lies beyond RowCount − 1 or ColCount − 1.
    bool isValid() const override { return view_ && view_->Card() && row_ < Rows() && column_ < Columns(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->windowHandle() : nullptr; }
    // The parent is the view's own interface, which CardFactory makes a TCardTable.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        // Only the name is given; every other text kind is empty.
        return t == QAccessible::Name && view_ ? view_->CellWords(column_ + 1, row_ + 1) : QString();
    }

    QRect rect() const override
    {
        if (!view_)
            return QRect();
        // CellRect is in viewport coordinates, and it is mapped to the screen as accessibility
        // expects.
        const QRect r = view_->CellRect(column_ + 1, row_ + 1);
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        s.selected = view_->CellSelected(column_ + 1, row_ + 1);
        s.focused = view_->hasFocus() && view_->CurrentCol() == column_ + 1 && view_->CurrentRow() == row_ + 1;
        const QRect r = view_->CellRect(column_ + 1, row_ + 1);
        // A cell counts as invisible when the view is hidden or when the cell is scrolled out of
        // the viewport.
        s.invisible = !view_->isVisible() || !view_->viewport()->rect().intersects(r);
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return view_ && view_->CellSelected(column_ + 1, row_ + 1); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // These counts match TCardTable's RowCount − 1 and ColCount − 1, so indexes agree between cell
    // and table.
    int Rows() const { return view_->Card()->RowCount - 1; }
    int Columns() const { return view_->Card()->ColCount - 1; }

    // The QPointer turns null when the view is destroyed, which every method checks instead of
    // touching a dead widget.
    QPointer<TCardView> view_;
    int row_, column_;
};

// Wraps a card view as a table and owns the registered ids of the cells it has handed out. Those
// ids are deleted by Forget on destruction, on a model change, or when the card or its shape
// changes.
class TCardTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TCardTable(TCardView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TCardTable() override { Forget(); }

    TCardView* View() const { return static_cast<TCardView*>(widget()); }
    GForm* Card() const { return View()->Card(); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The cells are the table's children, row by row.
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // Children go row by row; with 10 columns, index 23 is row 2, column 3. The zero-column
        // check keeps the division safe.
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The inverse of child: row × columns + column, for any interface that has a table-cell
        // side.
        if (const auto* cell = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr)
            return cell->rowIndex() * columnCount() + cell->columnIndex();
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        const TCardView* v = View();
        // The current cell counts from one; zero or less means no body cell is current.
        return v->CurrentCol() > 0 && v->CurrentRow() > 0 ? cellAt(v->CurrentRow() - 1, v->CurrentCol() - 1) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const TCardView* v = View();
        int column = -1, row = -1;
        // The screen point is mapped into the viewport. Points outside any cell, or on the header
        // row or column (index below 1), give no child.
        if (!v->CellAtPos(v->viewport()->mapFromGlobal(QPoint(x, y)), column, row) || column < 1 || row < 1)
            return nullptr;
        return cellAt(row - 1, column - 1);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Zero without a card or size command; max keeps a zero RowCount from giving −1.
    int rowCount() const override { return Card() && Card()->SizeCommand ? std::max(0, Card()->RowCount - 1) : 0; }
    int columnCount() const override { return Card() && Card()->SizeCommand ? std::max(0, Card()->ColCount - 1) : 0; }
    QString rowDescription(int row) const override
    {
        return row >= 0 && row < rowCount() ? QStringLiteral("X %1").arg(Card()->CardX(row + 1)) : QString();
    }
    QString columnDescription(int column) const override
    {
        if (column < 0 || column >= columnCount())
            return QString();
        const int y = Card()->CardY(column + 1);
        // CardY gives −1 for the sync column and 0 for the double-sheet column.
        return y == -1 ? QStringLiteral("同步列") : y == 0 ? QStringLiteral("双张列") : QStringLiteral("Y %1").arg(y);
    }
    // Keys are row × columnCount + column; with 12 columns, row 3, column 5 is key 41. Follow runs
    // first, so cells made for another card or shape are deleted before a key could return one of
    // them. The const_cast is needed because Follow changes shownCard_ and shape_.
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        // One interface per cell for as long as the card is shown: a screen
        // reader holds on to the cells it was given.
        const_cast<TCardTable*>(this)->Follow();
        const int key = row * columnCount() + column;
        if (const auto it = cells_.constFind(key); it != cells_.cend())
            return QAccessible::accessibleInterface(*it);
        QAccessibleInterface* cell = new TCardCell(View(), row, column);
        // Registering hands the interface to QAccessible, which from then on finds it by its id.
        cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        // Every cell is visited, and an interface is created for each selected one, so the cost is
        // rows × columns.
        QList<QAccessibleInterface*> list;
        for (int r = 0; r < rowCount(); ++r)
            for (int c = 0; c < columnCount(); ++c)
                if (View()->CellSelected(c + 1, r + 1))
                    list << cellAt(r, c);
        return list;
    }
    // Selecting is the card's own business (objects, not rows or columns).
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Drops every cell; the next cellAt builds them anew.
    void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

private:
    // Another card, or one of another size, makes other cells.
    void Follow()
    {
        const QSize shape(columnCount(), rowCount());
        // The card is compared only by address and shape, so edits that keep both keep the same
        // cells.
        if (Card() == shownCard_ && shape == shape_)
            return;
        Forget();
        shownCard_ = Card();
        shape_ = shape;
    }
    void Forget()
    {
        // Each registered interface is deleted through QAccessible, and the map is emptied so no
        // stale id is returned.
        for (QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    // Mutable because cellAt, which fills it, is const.
    mutable QHash<int, QAccessible::Id> cells_;
    // Only compared, never dereferenced.
    const GForm* shownCard_ = nullptr;
    QSize shape_;
};

QAccessibleInterface* CardFactory(const QString& key, QObject* object)
{
    // The key is the object's class name; only a TCardView gets a table, and every other object
    // falls back to the default interfaces.
    if (key == QLatin1String("TCardView"))
        if (auto* view = qobject_cast<TCardView*>(object))
            return new TCardTable(view);
    return nullptr;
}

} // namespace

void InstallCardAccessible()
{
    // The static flag makes later calls do nothing, so the factory is installed only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(CardFactory);
}
