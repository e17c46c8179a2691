// Dragging a data block on the largest cards, measured side by side in one run
// on the offscreen platform:
//  - for the maximal file and the dense file, at 100 % and 25 % zoom: one drag
//    step that repaints only the cells that changed (MoveSelected, which lays
//    out again only the cells the block left and took, UpdateCells over the
//    block's old and new place, and the repaint that follows), against
//    repainting those same cells with nothing changed (goal: at most 1.5x);
//    the same step through the document, history step included, is shown
//    beside it;
//  - one drag step sent as mouse events through the window, which repaints the
//    whole viewport, against a plain repaint of the viewport (goal: at most 2x).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardView.h"
#include "Document.h"
#include "Main.h"
#include "QtBench.h"

namespace {

QRect ToQRect(const GRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)); }

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    TCardView* view = nullptr;
    GForm* card = nullptr;
    GCommandF* block = nullptr;
    explicit Editor(const std::function<QString(const QTemporaryDir&)>& write)
    {
        window.resize(1280, 900);
        window.show();
        window.OpenPath(write(dir));
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1); // format Z
        view = window.CurrentView();
        card = view->Card();
        // A block in the top rows, which the viewport shows.
        block = card->Blocks.back().get();
        card->UnselectAll();
        block->Select();
        card->Rebuild();
        view->EnsureVisible(card->ColumnOf(block->Y), card->RowOf(block->X));
        QApplication::processEvents();
    }
    void Zoom(double zoom)
    {
        view->SetZoom(zoom);
        view->EnsureVisible(card->ColumnOf(block->Y), card->RowOf(block->X));
        QApplication::processEvents();
    }
    // Paints what UpdateCells asked for, now, as the event loop would.
    void Flush() { QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest); }
    QPoint At(int x, int y) const { return view->CellRect(card->ColumnOf(y), card->RowOf(x)).center(); }
    void Send(QEvent::Type type, const QPoint& p, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        QMouseEvent e(type, QPointF(p), view->viewport()->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
};

// Counts the viewport's paint events, to check that a flush really painted.
class PaintCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

void DragStep(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    int dir = 1;
    for (auto _ : state) {
        const QRect before = ToQRect(e.block->GridRect);
        // The card lays out again only the cells the block left and took.
        if (!e.card->MoveSelected(dir, 0))
            state.SkipWithError("the block did not move");
        e.view->UpdateCells(before | ToQRect(e.block->GridRect));
        e.Flush();
        dir = -dir;
    }
}

// The same step as the window makes it: the document moves the selection
// inside a drag's group (one history step, the object list once at the end)
// and the view repaints the cells it reports.
void DocumentDragStep(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    TDocument& doc = *e.window.Doc;
    doc.BeginGroup(true);
    int dir = 1;
    for (auto _ : state) {
        if (!doc.Move(e.card, dir, 0))
            state.SkipWithError("the block did not move");
        e.Flush();
        dir = -dir;
    }
    doc.EndGroup();
}

void ChangedCells(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    // The same area a step paints: the block's place and the next one.
    QRect area = ToQRect(e.block->GridRect);
    area = area | area.translated(0, -1);
    for (auto _ : state) {
        e.view->UpdateCells(area);
        e.Flush();
    }
}

Editor* g_maximal = nullptr;

void BM_Repaint(benchmark::State& state)
{
    Editor& e = *g_maximal;
    e.Zoom(1.0);
    for (auto _ : state)
        e.view->viewport()->repaint();
}

void BM_MouseDragStep(benchmark::State& state)
{
    Editor& e = *g_maximal;
    e.Zoom(1.0);
    const int y = e.block->Y - 1;
    int x = e.block->X;
    e.Send(QEvent::MouseButtonPress, e.At(x, y), Qt::LeftButton, Qt::LeftButton);
    int dir = -1;
    for (auto _ : state) {
        x += dir;
        e.Send(QEvent::MouseMove, e.At(x, y), Qt::NoButton, Qt::LeftButton);
        e.view->viewport()->repaint();
        dir = -dir;
    }
    e.Send(QEvent::MouseButtonRelease, e.At(x, y), Qt::LeftButton, Qt::NoButton);
}

struct Case {
    std::string file;
    int percent;
};

std::string Name(const char* what, const Case& c)
{
    return std::string(what) + "/" + c.file + "/" + std::to_string(c.percent);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());

    Editor maximal(WriteMaximalFile);
    Editor dense(WriteDenseFile);
    g_maximal = &maximal;

    // A step must paint something, or the ratios mean nothing.
    PaintCounter counter;
    maximal.view->viewport()->installEventFilter(&counter);
    maximal.view->UpdateCells(ToQRect(maximal.block->GridRect));
    maximal.Flush();
    maximal.view->viewport()->removeEventFilter(&counter);
    if (counter.Count == 0) {
        std::fprintf(stderr, "UpdateCells followed by the update request painted nothing\n");
        return 1;
    }

    const std::vector<Case> cases = {{"maximal", 100}, {"maximal", 25}, {"dense", 100}, {"dense", 25}};
    for (const Case& c : cases) {
        Editor* e = c.file == "maximal" ? &maximal : &dense;
        const double zoom = c.percent / 100.0;
        benchmark::RegisterBenchmark(Name("BM_DragStep", c).c_str(),
            [e, zoom](benchmark::State& s) { DragStep(s, *e, zoom); });
        benchmark::RegisterBenchmark(Name("BM_DocumentDragStep", c).c_str(),
            [e, zoom](benchmark::State& s) { DocumentDragStep(s, *e, zoom); });
        benchmark::RegisterBenchmark(Name("BM_ChangedCells", c).c_str(),
            [e, zoom](benchmark::State& s) { ChangedCells(s, *e, zoom); });
    }
    benchmark::RegisterBenchmark("BM_Repaint", BM_Repaint);
    benchmark::RegisterBenchmark("BM_MouseDragStep", BM_MouseDragStep);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases) {
        const std::string step = Name("BM_DragStep", c), cells = Name("BM_ChangedCells", c);
        const std::string docStep = Name("BM_DocumentDragStep", c);
        if (reporter.Has(step) && reporter.Has(cells))
            std::printf("ratio drag step / changed cells repaint (%s, %d %%): %.2f (goal <= 1.5)\n",
                c.file.c_str(), c.percent, reporter.Ratio(step, cells));
        if (reporter.Has(docStep) && reporter.Has(cells))
            std::printf("ratio drag step through the document (with its history step) / changed cells"
                        " repaint (%s, %d %%): %.2f\n",
                c.file.c_str(), c.percent, reporter.Ratio(docStep, cells));
    }
    if (reporter.Has("BM_MouseDragStep") && reporter.Has("BM_Repaint"))
        std::printf("ratio mouse drag step with full repaint / plain repaint: %.2f (goal <= 2)\n",
            reporter.Ratio("BM_MouseDragStep", "BM_Repaint"));
    benchmark::Shutdown();
    g_maximal = nullptr;
    return 0;
}
