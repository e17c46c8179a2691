// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Editing on the card with the mouse and the keyboard.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>
#include <sstream>

#include "CardEvents.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ObjectList.h"
#include "OpenedEditor.h"
#include "ScriptedPrompts.h"
#include "ui/dialogs/BlockDialog.h"
#include "ui/panels/TrialPanel.h"

namespace {

// Four formats' worth of editing on one card: a flag, a line and three blocks.
const char* kCard =
    "\"B/\"\r\n"
    "\"T A 040 20/\"\r\n"
    "\"L 052 23 46/\"\r\n"
    "\"M 030 02 06/\"\r\n"
    "\"D 01 ABCD/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n"
    "\"F 010 20 D S 01 02 R/\"\r\n"
    "\"F 020 01 U S 01 01 R/\"\r\n";

// A card with a block to drag and copy (X 10..12, Y 7..10) and one block on
// each of the card's low edges: X 1 (Y 9..12) and Y 1 (X 11, Y 1..4).
const char* kEdges =
    "\"B/\"\r\n"
    "\"T A 040 20/\"\r\n"
    "\"L 052 23 46/\"\r\n"
    "\"D 01 ABCD/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n"
    "\"F 001 12 D S 01 01 R/\"\r\n"
    "\"F 011 01 U S 01 01 R/\"\r\n";

// A cell at each edge of that card, by the card position the grid gives it:
// the header row is X 53, the header column Y 24, the double-sheet column
// Y 0 and the sync column Y -1. Each row says what every mouse mode makes of
// that cell; a null line or a false dialog means the boundary message.
struct Edge {
    const char* name;
    int x, y;
    GRect dragged;      // the X 10..12 block, pressed at X 10, Y 9 and dragged onto the cell
    GRect pasted;       // a copy of that block pasted on the cell
    const char* lineFrom; // a detection line pressed on the cell, released on X 11, Y 5
    const char* lineTo;   // pressed on X 11, Y 5, released on the cell
    bool dialog;        // a click in block mode opens the dialog at the cell
    int numbered;       // blocks a re-order click numbers
    int selected;       // the block a click selects; -1: the click unselects
};
const Edge kEdgeCells[] = {
    {"header row", 53, 9, {50, 7, 52, 10}, {50, 6, 52, 9}, nullptr, nullptr, false, 0, -1},
    {"header column", 11, 24, {11, 20, 13, 23}, {9, 20, 11, 23}, nullptr, nullptr, false, 0, -1},
    {"corner", 53, 24, {50, 20, 52, 23}, {50, 20, 52, 23}, nullptr, nullptr, false, 0, -1},
    {"double-sheet column", 11, 0, {11, 1, 13, 4}, {9, 1, 11, 4}, nullptr, nullptr, false, 0, -1},
    {"sync column", 11, -1, {11, 1, 13, 4}, {9, 1, 11, 4}, nullptr, nullptr, false, 0, -1},
    {"X 1", 1, 9, {1, 7, 3, 10}, {1, 6, 3, 9}, "\"M 001 05 09/\"", "\"M 011 05 09/\"", true, 1, 1},
    {"Y 1", 11, 1, {11, 1, 13, 4}, {9, 1, 11, 4}, "\"M 011 01 05/\"", "\"M 011 01 05/\"", true, 1, 2},
};

void Key(QWidget* w, QEvent::Type type, int key)
{
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The editing card: the opened editor on its first lettered format.
struct Fixture : OpenedEditor {
    GForm* card = nullptr;
    TCardView* view = nullptr;
    explicit Fixture(const TScratch& dir, const QByteArray& bytes = kCard)
        : OpenedEditor(dir, QStringLiteral("edit.fom"), bytes)
    {
        card = w.CurrentCard;
        view = w.CurrentView();
        view->resize(800, 900);
    }
};

// The edge card at a zoom, in a shown window small enough for the card to
// scroll at 100 %. Each event first scrolls its cell into sight, as the user
// would.
struct EdgeFixture : Fixture {
    EdgeFixture(const TScratch& dir, double zoom) : Fixture(dir, kEdges)
    {
        w.resize(640, 420);
        w.show();
        exposed = QTest::qWaitForWindowExposed(&w);
        view->SetZoom(zoom);
    }
    bool exposed = false;
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        view->EnsureVisible(card->ColumnOf(y), card->RowOf(x));
        Mouse(Vp(), type, At(x, y), button, buttons);
    }
    void Press(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
    void MoveTo(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
    void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
    void ClickOn(int x, int y)
    {
        Press(x, y);
        Release(x, y);
    }
    // Through every cell on the way, along X first, then along Y.
    void DragAlong(int x0, int y0, int x1, int y1)
    {
        Press(x0, y0);
        const int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
        for (int x = x0; x != x1; x += sx)
            MoveTo(x + sx, y0);
        for (int y = y0; y != y1; y += sy)
            MoveTo(x1, y + sy);
        Release(x1, y1);
    }
    // Nothing the mouse made lies off the card.
    bool AllOnCard() const
    {
        auto inside = [&](const GCommand& o) {
            const GRect& r = o.CardRect;
            return r.Left >= 1 && r.Top >= 1 && r.Right <= card->Length() && r.Bottom <= card->Width();
        };
        if (card->FlagCommand && !inside(*card->FlagCommand))
            return false;
        for (const auto& m : card->DetectLines)
            if (!inside(*m))
                return false;
        for (const auto& b : card->Blocks)
            if (!inside(*b))
                return false;
        return true;
    }
    bool WarnedOffCard() const
    {
        return !prompts.Messages.isEmpty()
            && prompts.Messages.last().Text == QStringLiteral("请注意不要画出答题卡的边界");
    }
};

} // namespace

class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { work.KeepIfFailed(); }
    void init() { QDir::setCurrent(work.path()); }

    void clickCtrlClickAndTheList()
    {
        Fixture f(work);
        f.Click(10, 9); // inside the first block
        QVERIFY(f.card->Blocks[0]->IsSelected());
        QVERIFY(f.w.BtnCopy->isEnabled() && f.w.BtnDelete->isEnabled());
        const int line = f.w.ListItems().indexOf("\"F 010 10 D S 01 03 R/\"");
        QVERIFY(f.w.ListBox->selectionModel()->isSelected(f.w.ListModel->index(line, 0)));
        f.Click(30, 3, Qt::ControlModifier); // add the detection line
        QVERIFY(f.card->DetectLines[0]->IsSelected());
        QVERIFY(f.card->Blocks[0]->IsSelected());
        f.Click(10, 9, Qt::ControlModifier); // and take the block away again
        QVERIFY(!f.card->Blocks[0]->IsSelected());
        QVERIFY(!f.w.ListBox->selectionModel()->isSelected(f.w.ListModel->index(line, 0)));
        QVERIFY(f.card->DetectLines[0]->IsSelected());
        f.Click(45, 15); // an empty cell unselects everything
        QVERIFY(!f.card->HasSelection("MFT"));
        QVERIFY(!f.w.BtnDelete->isEnabled());
        QVERIFY(!f.w.Modified());
    }

    void dragMovesAndTheListFollowsOnRelease()
    {
        Fixture f(work);
        f.Click(10, 9);
        Mouse(f.Vp(), QEvent::MouseButtonPress, f.At(10, 9), Qt::LeftButton, Qt::LeftButton);
        Mouse(f.Vp(), QEvent::MouseMove, f.At(11, 9), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.card->Blocks[0]->Text, std::string("\"F 011 10 D S 01 03 R/\""));
        QVERIFY(f.w.windowTitle().endsWith(" *"));
        QVERIFY(f.w.ListItems().contains("\"F 010 10 D S 01 03 R/\"")); // not yet
        Mouse(f.Vp(), QEvent::MouseMove, f.At(12, 8), Qt::NoButton, Qt::LeftButton);
        Mouse(f.Vp(), QEvent::MouseButtonRelease, f.At(12, 8), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.card->Blocks[0]->Text, std::string("\"F 012 09 D S 01 03 R/\""));
        QVERIFY(f.w.ListItems().contains("\"F 012 09 D S 01 03 R/\""));
        QVERIFY(f.card->Blocks[0]->IsSelected()); // the release is not a click
        QCOMPARE(f.w.Col->text(), QStringLiteral("信息卡X: 012"));
        QCOMPARE(f.w.Row->text(), QStringLiteral("信息卡Y: 08"));

        // Released outside every cell, the drag stays open: the next release on
        // a cell refreshes the list and is no click.
        Mouse(f.Vp(), QEvent::MouseButtonPress, f.At(12, 9), Qt::LeftButton, Qt::LeftButton);
        Mouse(f.Vp(), QEvent::MouseMove, f.At(13, 9), Qt::NoButton, Qt::LeftButton);
        Mouse(f.Vp(), QEvent::MouseButtonRelease, QPoint(5000, 5000), Qt::LeftButton, Qt::NoButton);
        QVERIFY(f.w.Moved());
        QVERIFY(!f.w.ListItems().contains("\"F 013 09 D S 01 03 R/\""));
        f.Click(45, 15); // an empty cell: would unselect everything if it were a click
        QVERIFY(!f.w.Moved());
        QVERIFY(f.card->Blocks[0]->IsSelected());
        QVERIFY(f.w.ListItems().contains("\"F 013 09 D S 01 03 R/\""));
    }

    void dragIsCutAtTheEdge()
    {
        Fixture f(work);
        f.Click(10, 9);
        f.Click(20, 1, Qt::ControlModifier); // the block at Y 1
        QVERIFY(f.card->Blocks[2]->IsSelected());
        // Towards the sync column (smaller Y) and up: Y stops, X still moves.
        f.Drag(10, 9, 13, 8);
        QCOMPARE(f.card->Blocks[0]->X, 13);
        QCOMPARE(f.card->Blocks[0]->Y, 10);
        QCOMPARE(f.card->Blocks[2]->X, 23);
        QCOMPARE(f.card->Blocks[2]->Y, 1);
    }

    void statusBarNamesTheSideColumns()
    {
        Fixture f(work);
        Mouse(f.Vp(), QEvent::MouseMove, f.view->CellRect(25, f.card->RowOf(7)).center(), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.w.Col->text(), QStringLiteral("信息卡X: 007"));
        QCOMPARE(f.w.Row->text(), QStringLiteral("信息卡Y:同步"));
        Mouse(f.Vp(), QEvent::MouseMove, f.view->CellRect(24, f.card->RowOf(7)).center(), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.w.Row->text(), QStringLiteral("信息卡Y:双张"));
    }

    void positionPanesDoNotLayOutTheBar()
    {
        // Every move over the card writes the position: the panes keep their
        // size, and the status bar is not laid out again for it.
        Fixture f(work);
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        QApplication::processEvents();
        struct LayoutCounter : QObject {
            int Count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                Count += e->type() == QEvent::LayoutRequest;
                return false;
            }
        } counter;
        f.w.statusBar()->installEventFilter(&counter);
        const QRect col = f.w.Col->geometry(), row = f.w.Row->geometry();
        for (const QPoint& cell : {QPoint(7, 25), QPoint(8, 24), QPoint(40, 3), QPoint(52, 12)}) {
            Mouse(f.Vp(), QEvent::MouseMove, f.view->CellRect(cell.y(), f.card->RowOf(cell.x())).center(),
                Qt::NoButton, Qt::NoButton);
            QApplication::processEvents();
        }
        QCOMPARE(f.w.Col->text(), QStringLiteral("信息卡X: 052"));
        QCOMPARE(f.w.Row->text(), QStringLiteral("信息卡Y: 12"));
        QCOMPARE(counter.Count, 0);
        QCOMPARE(f.w.Col->geometry(), col);
        QCOMPARE(f.w.Row->geometry(), row);
    }

    void pressRightAfterAClick_data()
    {
        QTest::addColumn<int>("toX");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modified");
        QTest::newRow("and a drag moves the block") << 11 << "\"F 011 10 D S 01 03 R/\"" << true;
        QTest::newRow("and no drag leaves it") << 10 << "\"F 010 10 D S 01 03 R/\"" << false;
    }

    void pressRightAfterAClick()
    {
        // Through the window system as the user's mouse: a click on the block
        // and a press at once after it arrive as a click and a double click.
        QFETCH(int, toX);
        QFETCH(QString, text);
        QFETCH(bool, modified);
        Fixture f(work);
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        f.view->EnsureVisible(f.card->ColumnOf(9), f.card->RowOf(toX));
        QApplication::processEvents();
        QWindow* window = f.w.windowHandle();
        auto at = [&](int x, int y) { return f.Vp()->mapTo(&f.w, f.At(x, y)); };
        int ms = QTest::lastMouseTimestamp + 1000;
        auto send = [&](QEvent::Type type, const QPoint& p, Qt::MouseButton b, Qt::MouseButtons held) {
            ms += 50; // well inside the double-click interval
            qt_handleMouseEvent(window, p, window->mapToGlobal(p), held, b, type, Qt::NoModifier, ms);
            QApplication::processEvents();
        };
        send(QEvent::MouseButtonPress, at(10, 9), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(10, 9), Qt::LeftButton, Qt::NoButton);
        QVERIFY(f.card->Blocks[0]->IsSelected());
        send(QEvent::MouseButtonPress, at(10, 9), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, at(toX, 9), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(toX, 9), Qt::LeftButton, Qt::NoButton);
        QTest::lastMouseTimestamp = ms + 1000;
        QCOMPARE(QString::fromStdString(f.card->Blocks[0]->Text), text);
        QVERIFY(f.card->Blocks[0]->IsSelected());
        QCOMPARE(f.w.Modified(), modified);
        QCOMPARE(f.w.BtnUndo->isEnabled(), modified);
        QVERIFY(f.w.ListItems().contains(text));
    }

    void deleteKey()
    {
        Fixture f(work);
        f.Click(40, 20); // the flag
        f.Click(30, 4, Qt::ControlModifier);
        Key(f.Vp(), QEvent::KeyPress, Qt::Key_Delete);
        Key(f.Vp(), QEvent::KeyRelease, Qt::Key_Delete);
        QVERIFY(!f.card->FlagCommand);
        QVERIFY(f.card->DetectLines.empty());
        QVERIFY(f.w.Modified());
        QVERIFY(!f.w.ListItems().contains("\"M 030 02 06/\""));
        QCOMPARE(f.w.RzPageControl->tabText(f.w.RzPageControl->currentIndex()), QStringLiteral("格式A"));
    }

    void drawingADetectionLine()
    {
        Fixture f(work);
        f.w.BtnLine->trigger();
        QCOMPARE(f.w.MouseMode(), 1);
        QCOMPARE(f.Vp()->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(f.view->RangeSelect());
        f.Drag(45, 3, 45, 9);
        QCOMPARE(f.card->DetectLines.back()->Text, std::string("\"M 045 03 09/\""));
        QCOMPARE(f.w.MouseMode(), 0);
        QCOMPARE(f.Vp()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!f.view->RangeSelect());
        QVERIFY(f.w.Modified());

        // Released on the double-sheet column: refused, and the mode stays.
        f.w.BtnLine->trigger();
        const std::size_t lines = f.card->DetectLines.size();
        Mouse(f.Vp(), QEvent::MouseButtonPress, f.At(46, 1), Qt::LeftButton, Qt::LeftButton);
        const QPoint dbl = f.view->CellRect(24, f.card->RowOf(46)).center();
        Mouse(f.Vp(), QEvent::MouseButtonRelease, dbl, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.prompts.Messages.last().Text, QStringLiteral("请注意不要画出答题卡的边界"));
        QCOMPARE(f.card->DetectLines.size(), lines);
        QCOMPARE(f.w.MouseMode(), 1);
        // The right button gives up.
        f.Click(46, 5, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(f.w.MouseMode(), 0);
    }

    void placingADataBlock()
    {
        Fixture f(work);
        f.w.BtnBlock->trigger();
        QCOMPARE(f.w.MouseMode(), 2);
        int startX = 0, startY = 0;
        f.prompts.Dialogs.push_back([&](QDialog* dlg) {
            auto* d = static_cast<TBlockDialog*>(dlg);
            startX = d->StartX;
            startY = d->StartY;
            d->BtnOkClick();
            return dlg->result();
        });
        f.Click(35, 12);
        QCOMPARE(startX, 35);
        QCOMPARE(startY, 12);
        QCOMPARE(f.card->Blocks.back()->Text, std::string("\"F 035 12 L S 01 05 D/\""));
        QCOMPARE(f.w.MouseMode(), 0);
        QVERIFY(f.w.ListItems().contains("\"F 035 12 L S 01 05 D/\""));

        // No dataset anywhere: a message, and the mode waits on.
        Fixture bare(work, "\"T A 040 20/\"\r\n\"L 052 23 46/\"\r\n");
        bare.w.NewCommandFClick();
        bare.Click(20, 10);
        QCOMPARE(bare.prompts.Messages.last().Text, QStringLiteral("请先创建数据形式。"));
        QCOMPARE(bare.w.MouseMode(), 2);

        TMainWindow empty;
        empty.NewCommandFClick();
        QCOMPARE(bare.prompts.Messages.last().Text, QStringLiteral("请先创建新格式文件或打开现有的格式文件。"));
        QCOMPARE(empty.MouseMode(), 0);
    }

    void copyAndRepeatedPaste()
    {
        Fixture f(work);
        f.Click(10, 9); // block X 10..12, Y 7..10
        f.w.BtnCopy->trigger();
        QVERIFY(f.w.BtnPaste->isEnabled());
        f.w.BtnPaste->trigger();
        QCOMPARE(f.w.MouseMode(), 3);
        f.Click(30, 15);
        QCOMPARE(f.card->Blocks.back()->CardRect, (GRect{28, 12, 30, 15}));
        f.Click(2, 2); // pushed back onto the card
        QCOMPARE(f.card->Blocks.back()->CardRect, (GRect{1, 1, 3, 4}));
        QCOMPARE(f.card->Blocks.size(), std::size_t(5));
        QCOMPARE(f.w.MouseMode(), 3);
        QVERIFY(f.w.Modified());
        Key(f.Vp(), QEvent::KeyRelease, Qt::Key_Escape);
        QCOMPARE(f.w.MouseMode(), 0);
        QVERIFY(f.w.ListItems().contains("\"F 001 04 D S 01 03 R/\""));
    }

    void reorderingAndItsUndo()
    {
        Fixture f(work);
        const std::string before = f.Written();
        f.w.BtnSort->trigger();
        QCOMPARE(f.w.MouseMode(), 4);
        QVERIFY(f.card->Blocks[0]->IsSelected() && f.card->Blocks[2]->IsSelected());
        f.Click(20, 1);  // third
        f.Click(10, 10); // first
        Key(f.Vp(), QEvent::KeyRelease, Qt::Key_Escape);
        QCOMPARE(f.w.MouseMode(), 0);
        QCOMPARE(f.w.SortCount(), 0);
        QCOMPARE(f.Written(), before);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.card->Blocks[std::size_t(i)]->Ordinal, i);
            QVERIFY(!f.card->Blocks[std::size_t(i)]->IsSelected());
        }
        QVERIFY(!f.w.Modified());

        f.w.BtnSort->trigger();
        f.Click(20, 1);
        f.Click(10, 10);
        f.Click(10, 20);
        QCOMPARE(f.w.MouseMode(), 0);
        QVERIFY(f.w.Modified());
        const QStringList items = f.w.ListItems();
        const int third = items.indexOf("\"F 020 01 U S 01 01 R/\"");
        const int first = items.indexOf("\"F 010 10 D S 01 03 R/\"");
        const int second = items.indexOf("\"F 010 20 D S 01 02 R/\"");
        QVERIFY(third < first && first < second);

        // The popup menu opening half way undoes the clicks too.
        f.w.BtnSort->trigger();
        f.Click(10, 10);
        f.w.PopMenuPopup();
        QCOMPARE(f.w.MouseMode(), 0);
        QVERIFY(!f.card->HasSelection("F"));
        QCOMPARE(f.card->Blocks[0]->Text, std::string("\"F 020 01 U S 01 01 R/\""));
    }

    // Every mouse mode on a cell at each edge of the card: the header row and
    // column are as far off the card as the double-sheet and sync columns,
    // and X 1 and Y 1 are still on it.
    void everyModeAtEveryEdge_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("edge");
        for (double zoom : {1.0, 0.25})
            for (int i = 0; i < int(std::size(kEdgeCells)); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1 % %2").arg(zoom * 100).arg(kEdgeCells[i].name)))
                    << zoom << i;
    }

    void everyModeAtEveryEdge()
    {
        QFETCH(double, zoom);
        QFETCH(int, edge);
        const Edge& e = kEdgeCells[edge];
        {
            EdgeFixture f(work, zoom);
            QVERIFY(f.exposed);
            // At 100 % the card does not fit: the header row and column stay
            // put over scrolled cells.
            QCOMPARE(f.view->verticalScrollBar()->maximum() > 0, zoom == 1.0);
        }

        { // click: selects what lies there, or nothing
            EdgeFixture f(work, zoom);
            const std::string before = f.Written();
            f.ClickOn(10, 9);
            f.ClickOn(e.x, e.y);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(f.card->Blocks[std::size_t(i)]->IsSelected(), i == e.selected);
            QCOMPARE(f.Written(), before);
        }
        { // drag: the block stops at the card's edge
            EdgeFixture f(work, zoom);
            f.ClickOn(10, 9);
            f.DragAlong(10, 9, e.x, e.y);
            QCOMPARE(f.card->Blocks[0]->CardRect, e.dragged);
            QVERIFY(!f.w.Moved());
            QVERIFY(f.w.ListItems().contains(QString::fromStdString(f.card->Blocks[0]->Text)));
            QVERIFY(f.AllOnCard());
        }
        // A detection line with one end on the cell.
        for (bool fromCell : {true, false}) {
            EdgeFixture f(work, zoom);
            const std::string before = f.Written();
            f.w.BtnLine->trigger();
            const QPoint start = fromCell ? QPoint(e.x, e.y) : QPoint(11, 5);
            const QPoint end = fromCell ? QPoint(11, 5) : QPoint(e.x, e.y);
            f.Press(start.x(), start.y());
            f.MoveTo(end.x(), end.y());
            f.Release(end.x(), end.y());
            const char* expect = fromCell ? e.lineFrom : e.lineTo;
            if (expect) {
                QCOMPARE(f.card->DetectLines.size(), std::size_t(1));
                QCOMPARE(f.card->DetectLines[0]->Text, std::string(expect));
                QCOMPARE(f.w.MouseMode(), 0);
            } else {
                QVERIFY(f.WarnedOffCard());
                QVERIFY(f.card->DetectLines.empty());
                QCOMPARE(f.Written(), before);
                QCOMPARE(f.w.MouseMode(), 1); // the user may draw again
            }
            QVERIFY(f.AllOnCard());
        }
        { // data block: the dialog starts on the cell clicked, never off the card
            EdgeFixture f(work, zoom);
            f.w.BtnBlock->trigger();
            QPoint start;
            f.prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* d = static_cast<TBlockDialog*>(dlg);
                start = QPoint(d->StartX, d->StartY);
                return int(QDialog::Rejected);
            });
            f.ClickOn(e.x, e.y);
            if (e.dialog) {
                QCOMPARE(start, QPoint(e.x, e.y));
                QCOMPARE(f.w.MouseMode(), 0);
            } else {
                QVERIFY(f.WarnedOffCard());
                QCOMPARE(f.prompts.Dialogs.size(), std::size_t(1)); // never opened
                QCOMPARE(f.w.MouseMode(), 2);
            }
        }
        { // paste: the copy lies wholly on the card
            EdgeFixture f(work, zoom);
            f.ClickOn(10, 9);
            f.w.BtnCopy->trigger();
            f.w.BtnPaste->trigger();
            f.ClickOn(e.x, e.y);
            QCOMPARE(f.card->Blocks.size(), std::size_t(4));
            QCOMPARE(f.card->Blocks.back()->CardRect, e.pasted);
            QCOMPARE(f.w.MouseMode(), 3);
            QVERIFY(f.AllOnCard());
        }
        { // re-order: only a block is numbered
            EdgeFixture f(work, zoom);
            const std::string before = f.Written();
            f.w.BtnSort->trigger();
            f.ClickOn(e.x, e.y);
            QCOMPARE(f.w.SortCount(), e.numbered);
            QCOMPARE(f.w.MouseMode(), 4);
            QCOMPARE(f.Written(), before);
        }
        { // trial read: only an answer cell takes a mark
            EdgeFixture f(work, zoom);
            f.w.BtnTrial->trigger();
            f.ClickOn(e.x, e.y);
            const GMarks& marks = f.w.TrialPanel->MarksOf(f.card);
            const bool answerCell = e.selected >= 0; // a click there selects a block
            QCOMPARE(marks.size(), std::size_t(answerCell ? 1 : 0));
            if (answerCell)
                QVERIFY(marks.count({f.card->ColumnOf(e.y), f.card->RowOf(e.x)}));
            QVERIFY(!f.w.Modified());
        }
    }

private:
    TScratch work;
};

QTEST_MAIN(TestEditing)
#include "test_editing.moc"
