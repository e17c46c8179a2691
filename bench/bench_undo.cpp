// Undo and redo of one step on the maximal file, against the change itself
// (deleting a selected block through the window's change path). Goal: undo
// and redo each cost at most what the change costs. Offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "CardView.h"
#include "Main.h"
#include "Maximal.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    GForm* card = nullptr;
    Editor()
    {
        const QString path = dir.filePath("maximal.fom");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const std::string bytes = MaximalFormatFile();
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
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

void BM_Change(benchmark::State& state)
{
    for (auto _ : state) {
        g->Change();
        state.PauseTiming();
        g->window.BtnUndoClick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Change);

void BM_Undo(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g->Change();
        state.ResumeTiming();
        g->window.BtnUndoClick();
    }
}
BENCHMARK(BM_Undo);

void BM_Redo(benchmark::State& state)
{
    g->Change();
    g->window.BtnUndoClick();
    for (auto _ : state) {
        g->window.BtnRedoClick();
        state.PauseTiming();
        g->window.BtnUndoClick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Redo);

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            Times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Editor editor;
    g = &editor;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.Times;
    if (t.count("BM_Change") && t.count("BM_Undo") && t.count("BM_Redo")) {
        std::printf("ratio undo / change: %.2f (goal <= 1)\n", t["BM_Undo"] / t["BM_Change"]);
        std::printf("ratio redo / change: %.2f (goal <= 1)\n", t["BM_Redo"] / t["BM_Change"]);
        std::printf("history after the run: %.1f kB in %zu steps\n", editor.window.History.Bytes() / 1024.0,
            editor.window.History.Size());
    }
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
