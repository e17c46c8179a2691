// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// 试读 as the user waits for it, on the dense file's first lettered format
// (341 blocks of 30 questions), each action followed by the event loop run to
// idle, on the offscreen platform. Side by side in rounds with a full repaint
// of the same card in the same kind of window:
//  - the first 试读 of a window (the card read, the panel made and shown
//    beside the card, the card painted with its marks); goal: at most 2
//    repaints. Each is timed on a window of its own; opening it is not
//    counted;
//  - a later 试读: turned off, then on again (timed), the panel already made;
//  - an answer click while 试读 is on: a bubble clicked through the window's
//    mouse handling, its mark made or taken away, the record read again and
//    the panel and card brought up to date.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "QtBench.h"
#include "ui/panels/TrialPanel.h"
#include "model/Formfile.h"

namespace {

QString g_dense;

std::unique_ptr<TMainWindow> OpenedWindow()
{
    auto w = std::make_unique<TMainWindow>();
    w->OpenPath(g_dense);
    ShowExposed(w.get());
    RunToIdle();
    return w;
}

void FirstTrial(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TMainWindow> w = OpenedWindow();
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

void LaterTrial(benchmark::State& state)
{
    std::unique_ptr<TMainWindow> w = OpenedWindow();
    w->BtnTrial->trigger(); // the first, which makes the panel
    RunToIdle();
    for (auto _ : state) {
        w->BtnTrial->trigger(); // off
        RunToIdle();
        const auto t0 = std::chrono::steady_clock::now();
        w->BtnTrial->trigger();
        RunToIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!w->TrialPanel->Active() || !w->TrialPanel->isVisible())
            state.SkipWithError("试读 did not start again");
    }
}

// Option B of the first block's first question, clicked on and off.
void AnswerClick(benchmark::State& state)
{
    std::unique_ptr<TMainWindow> w = OpenedWindow();
    w->BtnTrial->trigger();
    RunToIdle();
    TCardView* view = w->CurrentView();
    GForm* card = view->Card();
    const GCommandF* block = card->Blocks.front().get();
    const int column = card->ColumnOf(block->Y - 1), row = card->RowOf(block->X);
    view->EnsureVisible(column, row);
    RunToIdle();
    const QPoint at = view->viewport()->mapTo(w.get(), view->CellRect(column, row).center());
    std::size_t marks = w->TrialPanel->MarksOf(card).size();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        SystemMouse(w.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        SystemMouse(w.get(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        RunToIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const std::size_t now = w->TrialPanel->MarksOf(card).size();
        if (now == marks)
            state.SkipWithError("the click made no mark and took none away");
        marks = now;
    }
}

void CardRepaint(benchmark::State& state)
{
    std::unique_ptr<TMainWindow> w = OpenedWindow();
    QWidget* viewport = w->CurrentView()->viewport();
    for (auto _ : state) {
        viewport->update();
        RunToIdle();
    }
}

struct Kept {
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    Kept(int& argc, char** argv) : app(BenchApplication(argc, argv)) {}
};

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = [](int& argc, char** argv) -> std::shared_ptr<void> {
        auto kept = std::make_shared<Kept>(argc, argv);
        g_dense = WriteDenseFile(kept->dir);
        benchmark::RegisterBenchmark("BM_FirstTrial", FirstTrial)->UseManualTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_LaterTrial", LaterTrial)->UseManualTime();
        benchmark::RegisterBenchmark("BM_AnswerClick", AnswerClick)->UseManualTime();
        benchmark::RegisterBenchmark("BM_CardRepaint", CardRepaint)->UseRealTime();
        return kept;
    };
    p.Report = [](const RatioReporter& r) {
        r.PrintRatio("first 试读 (dense file) / full repaint of its card", "BM_FirstTrial", "BM_CardRepaint", "2");
        r.PrintRatio("later 试读 (turned off and on again) / full repaint of its card", "BM_LaterTrial",
            "BM_CardRepaint");
        r.PrintRatio("answer click during 试读 / full repaint of its card", "BM_AnswerClick", "BM_CardRepaint");
    };
    return p;
}
