// SPDX-License-Identifier: GPL-3.0-or-later
// The first 试读 of a window, as the user waits for it: 试读 pressed on the
// dense file's first lettered format (its 341 blocks of 30 questions read,
// the panel made and shown beside the card, the card painted with its marks)
// and the event loop run to idle, on the offscreen platform. Side by side
// with a full repaint of the same card in the same kind of window (goal: the
// first 试读 costs at most 2 repaints). Each first 试读 is timed on a window
// of its own; opening it is not counted.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "CardView.h"
#include "Main.h"
#include "QtBench.h"
#include "TrialPanel.h"

namespace {

QString g_dense;

std::unique_ptr<TFmMain> OpenedWindow()
{
    auto w = std::make_unique<TFmMain>();
    w->OpenPath(g_dense);
    ShowExposed(w.get());
    RunToIdle();
    return w;
}

void FirstTrial(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TFmMain> w = OpenedWindow();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        w->BtnTrial->trigger();
        RunToIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!w->TrialPanel->Active() || !w->TrialPanel->isVisible())
            state.SkipWithError("试读 did not start");
        state.PauseTiming();
        w.reset();
        RunToIdle();
        state.ResumeTiming();
    }
}

void CardRepaint(benchmark::State& state)
{
    std::unique_ptr<TFmMain> w = OpenedWindow();
    QWidget* viewport = w->CurrentView()->viewport();
    for (auto _ : state) {
        viewport->update();
        RunToIdle();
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
    QTemporaryDir dir;
    g_dense = WriteDenseFile(dir);
    benchmark::RegisterBenchmark("BM_FirstTrial", FirstTrial)->UseManualTime()->MinTime(0.2);
    benchmark::RegisterBenchmark("BM_CardRepaint", CardRepaint)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_FirstTrial") && reporter.Has("BM_CardRepaint"))
        std::printf("ratio first 试读 (dense file) / full repaint of its card: %.2f (goal <= 2)\n",
            reporter.Ratio("BM_FirstTrial", "BM_CardRepaint"));
    benchmark::Shutdown();
    return 0;
}
