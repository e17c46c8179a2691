// Undo and redo of one step on the maximal file, against the change itself
// (deleting a selected block through the window's change path). Goal: undo
// and redo each cost at most what the change costs. Offscreen platform.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>

#include "CardView.h"
#include "Main.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    GForm* card = nullptr;
    Editor()
    {
        const QString path = WriteMaximalFile(dir);
        window.OpenPath(path);
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1);
        card = window.CurrentCard;
    }
    void Change()
    {
        card->Blocks[60]->Select();
        window.BtnDeleteClick();
    }
};

Editor* g = nullptr;

// Each benchmark times only its own operation (manual time); the steps that
// put the file back in place are not counted.
template <class Op>
double Timed(Op op)
{
    const auto t0 = std::chrono::steady_clock::now();
    op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Change(benchmark::State& state)
{
    for (auto _ : state) {
        state.SetIterationTime(Timed([] { g->Change(); }));
        g->window.BtnUndoClick();
    }
}
BENCHMARK(BM_Change)->UseManualTime();

void BM_Undo(benchmark::State& state)
{
    for (auto _ : state) {
        g->Change();
        state.SetIterationTime(Timed([] { g->window.BtnUndoClick(); }));
    }
}
BENCHMARK(BM_Undo)->UseManualTime();

void BM_Redo(benchmark::State& state)
{
    g->Change();
    g->window.BtnUndoClick();
    for (auto _ : state) {
        state.SetIterationTime(Timed([] { g->window.BtnRedoClick(); }));
        g->window.BtnUndoClick();
    }
}
BENCHMARK(BM_Redo)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Editor editor;
    g = &editor;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* change = "BM_Change/manual_time";
    const char* undo = "BM_Undo/manual_time";
    const char* redo = "BM_Redo/manual_time";
    if (reporter.Has(change) && reporter.Has(undo) && reporter.Has(redo)) {
        std::printf("ratio undo / change: %.2f (goal <= 1)\n", reporter.Ratio(undo, change));
        std::printf("ratio redo / change: %.2f (goal <= 1)\n", reporter.Ratio(redo, change));
        std::printf("history after the run: %.1f kB in %zu steps\n", editor.window.Doc->History().Bytes() / 1024.0,
            editor.window.Doc->History().Size());
    }
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
