// One drag step on the largest card, from the mouse event to the finished
// repaint of the visible cells, against a plain repaint of the same viewport
// (goal: at most 2x). Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "CardView.h"
#include "Main.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    TCardView* view = nullptr;
    GForm* card = nullptr;
    Editor()
    {
        const QString path = WriteMaximalFile(dir);
        window.resize(1280, 900);
        window.show();
        window.OpenPath(path);
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1); // format Z
        view = window.CurrentView();
        card = view->Card();
        // A block in the top rows, which the viewport shows.
        GCommandF* block = card->Blocks.back().get();
        card->UnselectAll();
        block->Select();
        view->EnsureVisible(card->ColumnOf(block->Y), card->RowOf(block->X));
        QApplication::processEvents();
    }
    QPoint At(int x, int y) const { return view->CellRect(card->ColumnOf(y), card->RowOf(x)).center(); }
    void Send(QEvent::Type type, const QPoint& p, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        QMouseEvent e(type, QPointF(p), view->viewport()->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
};

Editor* g_editor = nullptr;

void BM_Repaint(benchmark::State& state)
{
    Editor& e = *g_editor;
    for (auto _ : state)
        e.view->viewport()->repaint();
}
BENCHMARK(BM_Repaint);

void BM_DragStep(benchmark::State& state)
{
    Editor& e = *g_editor;
    GCommandF* block = e.card->Blocks.back().get();
    const int y = block->Y - 1;
    int x = block->X;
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
BENCHMARK(BM_DragStep);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Editor editor;
    g_editor = &editor;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_DragStep") && reporter.Has("BM_Repaint"))
        std::printf("ratio drag step / plain repaint: %.2f (goal <= 2)\n", reporter.Ratio("BM_DragStep", "BM_Repaint"));
    benchmark::Shutdown();
    g_editor = nullptr;
    return 0;
}
