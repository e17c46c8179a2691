// Undo and redo of a one-card step, measured side by side in one run on the
// offscreen platform:
//  - on the maximal file (27 formats), undo and redo against the change
//    itself (deleting a selected block through the window's change path);
//    goal: each costs at most what the change costs;
//  - undo of the same step on the last format of a file with 27 formats
//    against a file with 1 (the common format alone); goal: at most 1.5x,
//    an undo costs the card it touches, not the file.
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
#include "Document.h"
#include "Main.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    GForm* card = nullptr;
    // The common format and `lettered` lettered formats; the steps are made
    // on the last format.
    explicit Editor(int lettered)
    {
        const QString path = WriteBenchFile(dir, QStringLiteral("formats.fom"), MaximalFormatFile(lettered));
        window.OpenPath(path);
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1);
        card = window.CurrentCard;
    }
    void Change()
    {
        card->Blocks[60]->Select();
        window.BtnDeleteClick();
    }
    void Undo() { window.Doc->Undo(); }
    void Redo() { window.Doc->Redo(); }
};

// Each benchmark times only its own operation (manual time); the steps that
// put the file back in place are not counted.
template <class Op>
double Timed(Op op)
{
    const auto t0 = std::chrono::steady_clock::now();
    op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Change(benchmark::State& state, Editor& e)
{
    for (auto _ : state) {
        state.SetIterationTime(Timed([&] { e.Change(); }));
        e.Undo();
    }
}

void Undo(benchmark::State& state, Editor& e)
{
    for (auto _ : state) {
        e.Change();
        state.SetIterationTime(Timed([&] { e.Undo(); }));
    }
}

void Redo(benchmark::State& state, Editor& e)
{
    e.Change();
    e.Undo();
    for (auto _ : state) {
        state.SetIterationTime(Timed([&] { e.Redo(); }));
        e.Undo();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    Editor maximal(26);
    Editor single(0);
    auto add = [](const char* name, void (*fn)(benchmark::State&, Editor&), Editor* e) {
        benchmark::RegisterBenchmark(name, [fn, e](benchmark::State& s) { fn(s, *e); })->UseManualTime();
    };
    add("BM_Change/27", Change, &maximal);
    add("BM_Undo/27", Undo, &maximal);
    add("BM_Redo/27", Redo, &maximal);
    add("BM_Undo/1", Undo, &single);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* change = "BM_Change/27/manual_time";
    const char* undo = "BM_Undo/27/manual_time";
    const char* redo = "BM_Redo/27/manual_time";
    const char* undo1 = "BM_Undo/1/manual_time";
    if (reporter.Has(change) && reporter.Has(undo))
        std::printf("ratio undo / change: %.2f (goal <= 1)\n", reporter.Ratio(undo, change));
    if (reporter.Has(change) && reporter.Has(redo))
        std::printf("ratio redo / change: %.2f (goal <= 1)\n", reporter.Ratio(redo, change));
    if (reporter.Has(undo) && reporter.Has(undo1))
        std::printf("ratio undo of a one-card step, 27 formats / 1 format: %.2f (goal <= 1.5)\n",
            reporter.Ratio(undo, undo1));
    std::printf("history after the run: %.1f kB in %zu steps\n", maximal.window.Doc->History().Bytes() / 1024.0,
        maximal.window.Doc->History().Size());
    benchmark::Shutdown();
    return 0;
}
