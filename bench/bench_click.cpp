// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Clicking a data block in the window, on a card with 480 blocks against a
// card with 10, measured side by side in rounds on the offscreen platform.
// A click is the mouse press and release sent to the card's viewport (the
// select tool, the document's selection, the object list following it) and
// the repaint of what they invalidated. Each click selects the other of two
// blocks that sit on the same cells of both cards, so both cards paint the
// same cells. Goal: the large card's click costs at most 1.5x the small one's.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "FileText.h"

#include "ui/card/CardView.h"
#include "ui/document/Document.h"
#include "ui/frame/MainWindow.h"
#include "QtBench.h"

namespace {

// Blocks of two four-option questions in bands across the card; format A
// holds the first 10 of them, format B all 480.
std::string ClickFile()
{
    FileText line;
    line("\"L 999 46 46/\"");
    line("\"D 01 ABCD/\"");
    const int counts[2] = {10, 480};
    for (int form = 0; form < 2; ++form) {
        line("\"T %c %03d %02d/\"", 'A' + form, 996, 40);
        line("\"L 999 46 46/\"");
        for (int b = 0; b < counts[form]; ++b)
            line("\"F %03d %02d D S 01 02 R/\"", 990 - 3 * (b % 44), 46 - 4 * (b / 44));
    }
    return line.Text;
}

struct Editor {
    QTemporaryDir dir;
    TMainWindow window;
    Editor()
    {
        window.resize(1280, 900);
        window.show();
        window.OpenPath(WriteBenchFile(dir, QStringLiteral("click.fom"), ClickFile()));
        QApplication::processEvents();
    }
    void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }
};

Editor* g = nullptr;

void Send(TCardView* view, QEvent::Type type, const QPoint& p, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), view->viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton,
        buttons, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &e);
}

void Click(benchmark::State& state, int page)
{
    Editor& e = *g;
    e.window.RzPageControl->setCurrentIndex(page);
    TCardView* view = e.window.CurrentView();
    GForm* card = view->Card();
    // The two top blocks: the same cells on both cards.
    const GCommandF* blocks[2] = {card->Blocks[0].get(), card->Blocks[1].get()};
    view->EnsureVisible(card->ColumnOf(blocks[0]->Y), card->RowOf(blocks[0]->X));
    QApplication::processEvents();
    QPoint at[2];
    for (int i = 0; i < 2; ++i)
        at[i] = view->CellRect(card->ColumnOf(blocks[i]->Y), card->RowOf(blocks[i]->X)).center();
    int which = 0;
    for (auto _ : state) {
        Send(view, QEvent::MouseButtonPress, at[which], Qt::LeftButton);
        Send(view, QEvent::MouseButtonRelease, at[which], Qt::NoButton);
        e.Flush();
        which = 1 - which;
    }
    if (!blocks[1 - which]->IsSelected() || blocks[which]->IsSelected())
        state.SkipWithError("the click did not select the block");
}

// With VELQUOR_BENCH_TRACE set: which widgets one click repaints, and how much.
class PaintTrace : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            std::fprintf(stderr, "  paint %s %s: %d x %d\n", o->metaObject()->className(),
                qPrintable(o->objectName()), static_cast<QPaintEvent*>(e)->rect().width(),
                static_cast<QPaintEvent*>(e)->rect().height());
        return false;
    }
};

// The same click from the select tool's release on: the document's
// selection, the list following it and the repaint of the cells it reports,
// without the view's own handling of the mouse press.
void DocumentClick(benchmark::State& state, int page)
{
    Editor& e = *g;
    e.window.RzPageControl->setCurrentIndex(page);
    TCardView* view = e.window.CurrentView();
    GForm* card = view->Card();
    const GCommandF* blocks[2] = {card->Blocks[0].get(), card->Blocks[1].get()};
    view->EnsureVisible(card->ColumnOf(blocks[0]->Y), card->RowOf(blocks[0]->X));
    QApplication::processEvents();
    int which = 0;
    for (auto _ : state) {
        e.window.Doc->ClickAt(card, card->ColumnOf(blocks[which]->Y), card->RowOf(blocks[which]->X), false);
        e.Flush();
        which = 1 - which;
    }
}

struct Kept {
    std::unique_ptr<QApplication> app;
    Editor editor;
    Kept(int& argc, char** argv) : app(BenchApplication(argc, argv)) {}
    ~Kept() { g = nullptr; }
};

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    Editor& editor = kept->editor;
    g = &editor;
    if (qEnvironmentVariableIsSet("VELQUOR_BENCH_TRACE")) {
        PaintTrace trace;
        qApp->installEventFilter(&trace);
        for (int page : {1, 2}) {
            std::fprintf(stderr, "page %d\n", page);
            editor.window.RzPageControl->setCurrentIndex(page);
            QApplication::processEvents();
            TCardView* view = editor.window.CurrentView();
            GForm* card = view->Card();
            for (int i = 0; i < 3; ++i) {
                const GCommandF* b = card->Blocks[static_cast<std::size_t>(i % 2)].get();
                const QPoint p = view->CellRect(card->ColumnOf(b->Y), card->RowOf(b->X)).center();
                std::fprintf(stderr, " click\n");
                Send(view, QEvent::MouseButtonPress, p, Qt::LeftButton);
                Send(view, QEvent::MouseButtonRelease, p, Qt::NoButton);
                editor.Flush();
            }
        }
        qApp->removeEventFilter(&trace);
    }
    // Pages: the common format, then A (10 blocks) and B (480 blocks).
    benchmark::RegisterBenchmark("BM_Click/10", [](benchmark::State& s) { Click(s, 1); });
    benchmark::RegisterBenchmark("BM_Click/480", [](benchmark::State& s) { Click(s, 2); });
    benchmark::RegisterBenchmark("BM_DocumentClick/10", [](benchmark::State& s) { DocumentClick(s, 1); });
    benchmark::RegisterBenchmark("BM_DocumentClick/480", [](benchmark::State& s) { DocumentClick(s, 2); });
    return kept;
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = Prepare;
    p.Report = [](const RatioReporter& r) {
        r.PrintRatio("click on a block, 480 blocks / 10 blocks", "BM_Click/480", "BM_Click/10", "1.5");
        r.PrintRatio("click from the select tool on, 480 blocks / 10 blocks", "BM_DocumentClick/480",
            "BM_DocumentClick/10");
    };
    return p;
}
