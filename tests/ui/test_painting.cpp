// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the card looks like at every zoom, the picture of a whole card, and
// repainting only the cells that changed.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>
#include <sstream>

#include "ui/card/CardPainter.h"
#include "ui/card/CardView.h"
#include "model/Formfile.h"

namespace {

// A detection line at X 12 (Y 2..4) and a block of narrow characters at X 5, Y 8.
const char* kCard =
    "\"T A 010 05/\"\r\n\"L 020 10 10/\"\r\n\"M 012 02 04/\"\r\n\"D 01 I1/\"\r\n"
    "\"F 005 08 R S 01 01 R/\"\r\n";

struct Card {
    GFormFile file;
    GForm* card = nullptr;
    Card()
    {
        std::istringstream in(kCard);
        in >> file;
        card = file.Find('A');
        card->Rebuild();
    }
};

// Records the areas the viewport is asked to paint.
class PaintSpy : public QObject {
public:
    QRegion Painted;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

} // namespace

class TestPainting : public QObject {
    Q_OBJECT
private slots:
    void barsAndFramesAtEveryZoom_data()
    {
        // Cell size and the insets of the option frame and of the line bar, in
        // pixels: a quarter of 25 x 15 still keeps one pixel of each.
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("barX");
        QTest::addColumn<int>("barY");
        QTest::addColumn<bool>("glyphs");
        QTest::newRow("25 %") << 0.25 << QSize(6, 4) << 1 << 1 << 1 << false;
        QTest::newRow("64 %") << 0.64 << QSize(16, 10) << 3 << 1 << 3 << true;
        QTest::newRow("100 %") << 1.0 << QSize(25, 15) << 4 << 2 << 5 << true;
        QTest::newRow("200 %") << 2.0 << QSize(50, 30) << 8 << 4 << 10 << true;
    }

    void barsAndFramesAtEveryZoom()
    {
        QFETCH(double, zoom);
        QFETCH(QSize, cell);
        QFETCH(int, frame);
        QFETCH(int, barX);
        QFETCH(int, barY);
        QFETCH(bool, glyphs);
        Card c;
        TCardView view(c.card);
        view.resize(800, 800);
        view.SetZoom(zoom);
        view.show();
        const QImage img = view.viewport()->grab().toImage();
        auto pixel = [&](const QRect& r, int dx, int dy) {
            return QColor(img.pixel(dx >= 0 ? r.left() + dx : r.right() + 1 + dx,
                dy >= 0 ? r.top() + dy : r.bottom() + 1 + dy));
        };
        const QColor white = TCardView::White, black = TCardView::Black, red = TCardView::Red;

        // Detection-line bar: black inside its insets, white around it.
        const QRect line = view.CellRect(c.card->ColumnOf(3), c.card->RowOf(12));
        QCOMPARE(line.size(), cell);
        QCOMPARE(pixel(line, barX, barY), black);
        QCOMPARE(pixel(line, -barX - 1, -barY - 1), black);
        QCOMPARE(pixel(line, barX - 1, barY), white);
        QCOMPARE(pixel(line, barX, barY - 1), white);
        QCOMPARE(pixel(line, -barX, -barY - 1), white);
        QCOMPARE(pixel(line, -barX - 1, -barY), white);

        // Option frame: red corners inside its insets, white outside, and
        // hollow wherever there is room for an inside.
        const QRect option = view.CellRect(c.card->ColumnOf(8), c.card->RowOf(5));
        QCOMPARE(option.size(), cell);
        QCOMPARE(pixel(option, frame, frame), red);
        QCOMPARE(pixel(option, -frame - 1, -frame - 1), red);
        QCOMPARE(pixel(option, frame - 1, frame - 1), white);
        QCOMPARE(pixel(option, -frame, -frame), white);
        if (cell.height() - 2 * frame > 2)
            QCOMPARE(pixel(option, frame + 1, frame + 1), white);

        // Header numbers are drawn while they can be read, and left out below that.
        const QRect header = view.CellRect(1, 0);
        bool inked = false;
        for (int x = header.left(); x <= header.right(); ++x)
            for (int y = header.top(); y <= header.bottom(); ++y)
                inked = inked || QColor(img.pixel(x, y)) != white;
        QCOMPARE(inked, glyphs);
        QCOMPARE(view.Painter().DrawsGlyphs(), glyphs);
    }

    void wholeCardLeavesTheSelectionOut()
    {
        Card c;
        c.card->Blocks[0]->Select();
        c.card->DetectLines[0]->Select();
        c.card->Rebuild();
        TCardPainter painter(QApplication::font());
        const QSize size = painter.CardSize(*c.card);
        QCOMPARE(size, QSize(13 * 26, 21 * 16));
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        {
            QPainter p(&img);
            painter.PaintCard(p, *c.card);
        }
        auto at = [&](int col, int row, int dx, int dy) {
            return QColor(img.pixel(col * 26 + dx, row * 16 + dy));
        };
        const int col = c.card->ColumnOf(8), row = c.card->RowOf(5);
        QCOMPARE(at(col, row, 1, 1), TCardView::White); // selected, shown unselected
        QCOMPARE(at(col, row, 4, 4), TCardView::Red);
        QCOMPARE(at(c.card->ColumnOf(3), c.card->RowOf(12), 1, 1), TCardView::White);
        QCOMPARE(at(c.card->ColumnOf(3), c.card->RowOf(12), 12, 7), TCardView::Black);
        QCOMPARE(at(12, 5, 12, 7), TCardView::Black);   // sync mark
        QCOMPARE(at(11, 5, 12, 7), TCardView::Cream);   // double-sheet column
        QCOMPARE(at(3, 3, 25, 15), TCardView::LineColor);
        // The picture has no margin the painter left unpainted.
        for (const QPoint& corner : {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)})
            QVERIFY(QColor(img.pixel(corner)) != QColor(Qt::magenta));
    }

    // A selected block option or detection line is filled with the
    // selection's colour on white; over a picture (a 底图 or a read sheet)
    // it is only tinted, so the print under it stays readable.
    void selectionOverAPicture_data()
    {
        QTest::addColumn<bool>("line");
        QTest::addColumn<bool>("picture");
        QTest::newRow("block option on white") << false << false;
        QTest::newRow("block option over a picture") << false << true;
        QTest::newRow("detection line on white") << true << false;
        QTest::newRow("detection line over a picture") << true << true;
    }

    void selectionOverAPicture()
    {
        QFETCH(bool, line);
        QFETCH(bool, picture);
        Card c;
        c.card->Blocks[0]->Select();
        c.card->DetectLines[0]->Select();
        c.card->Rebuild();
        TCardPainter painter(QApplication::font());
        const QSize size = painter.CardSize(*c.card);
        // Dark print all over, as the ink of a printed bubble's outline.
        const QColor print(0x30, 0x30, 0x30);
        QPixmap scan(size);
        scan.fill(print);
        TCardPainter::Look look;
        if (picture)
            look.Backdrop = &scan;
        QImage img(size, QImage::Format_RGB32);
        {
            QPainter p(&img);
            painter.PaintCells(p, *c.card, QRect(0, 0, c.card->ColCount, c.card->RowCount), QPoint(0, 0), look);
        }
        const int col = line ? c.card->ColumnOf(3) : c.card->ColumnOf(8);
        const int row = line ? c.card->RowOf(12) : c.card->RowOf(5);
        // Inside the cell, clear of its frame or bar and of its edge.
        const QColor seen(img.pixel(col * 26 + 2, row * 16 + 2));
        if (!picture) {
            QCOMPARE(seen, look.Selected);
            return;
        }
        QVERIFY2(seen.lightness() < 100, qPrintable(seen.name())); // the print shows through
        QVERIFY2(seen != print, qPrintable(seen.name()));            // and the selection shows on it
        // An unselected cell over the picture shows the print as it is.
        QCOMPARE(QColor(img.pixel(5 * 26 + 2, 5 * 16 + 2)), print);
    }

    void updateCellsRepaintsOnlyTheirArea()
    {
        Card c;
        TCardView view(c.card);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.verticalScrollBar()->setValue(20);
        QApplication::processEvents();
        PaintSpy spy;
        view.viewport()->installEventFilter(&spy);

        const QRect cells(QPoint(2, 4), QPoint(4, 6)); // columns 2..4, rows 4..6
        view.UpdateCells(cells);
        QApplication::processEvents();
        QCOMPARE(spy.Painted.boundingRect(),
            QRect(view.CellRect(2, 4).topLeft(), view.CellRect(4, 6).bottomRight()));

        // Cells off the card or scrolled out of sight ask for nothing.
        spy.Painted = QRegion();
        view.UpdateCells(QRect(QPoint(40, 40), QPoint(50, 50)));
        view.UpdateCells(QRect(QPoint(1, 1), QPoint(1, 1)));
        QApplication::processEvents();
        QVERIFY2(spy.Painted.isEmpty(), qPrintable(QString::number(spy.Painted.rectCount())));
    }
};

QTEST_MAIN(TestPainting)
#include "test_painting.moc"
