// SPDX-License-Identifier: GPL-3.0-or-later
// An edit and its undo as the user waits for them: the command, then the
// event loop run to idle (the lists, the problems, the repaint and whatever
// else the edit sets going), on a shown window on the offscreen platform.
// The edit deletes a selected data block on the last format through the
// window's 删除; the undo is 撤销. Side by side in one run:
//  - undo (and redo) against the edit it undoes (goal: at most 1.0);
//  - each on a file of 27 formats (the maximal file) against a file of 1 (its
//    common format alone) (goal: at most 1.2): an edit costs the card it
//    touches, not the file;
//  - each on a file of 4,000 formats (the maximal file's 27 and 3,973 small
//    ones before its lettered formats) against the 27 (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "CardView.h"
#include "Document.h"
#include "Main.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    GForm* card = nullptr;
    Editor(int formats, int full)
    {
        window.OpenPath(WriteBenchFile(dir, QStringLiteral("formats.fom"), FormatsFile(formats, full)));
        ShowExposed(&window);
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1);
        card = window.CurrentCard;
        RunToIdle();
    }
    void Change()
    {
        card->Blocks[60]->Select();
        window.BtnDeleteClick();
        RunToIdle();
    }
    void Undo()
    {
        window.BtnUndoClick();
        RunToIdle();
    }
    void Redo()
    {
        window.BtnRedoClick();
        RunToIdle();
    }
};

// Each benchmark times only its own action (manual time); the steps that put
// the file back in place are not counted.
template <class Op>
double Timed(Op op)
{
    const auto t0 = std::chrono::steady_clock::now();
    op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Change(benchmark::State& state, Editor& e)
{
    const std::size_t blocks = e.card->Blocks.size();
    for (auto _ : state) {
        state.SetIterationTime(Timed([&] { e.Change(); }));
        e.Undo();
    }
    if (e.card->Blocks.size() != blocks)
        state.SkipWithError("the undo did not bring the block back");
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

std::string Name(const char* what, int formats) { return std::string(what) + "/" + std::to_string(formats); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    Editor one(1, 0), maximal(27, 26), many(4000, 26);
    auto add = [](const std::string& name, void (*fn)(benchmark::State&, Editor&), Editor* e) {
        benchmark::RegisterBenchmark(name.c_str(), [fn, e](benchmark::State& s) { fn(s, *e); })
            ->UseManualTime()
            ->MinTime(0.2);
    };
    for (auto [formats, e] : {std::pair<int, Editor*>{1, &one}, {27, &maximal}, {4000, &many}}) {
        add("BM_Change/" + std::to_string(formats), Change, e);
        add("BM_Undo/" + std::to_string(formats), Undo, e);
        add("BM_Redo/" + std::to_string(formats), Redo, e);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b, const char* what, const char* goal) {
        if (reporter.Has(a) && reporter.Has(b))
            std::printf("ratio %s: %.2f (goal <= %s)\n", what, reporter.Ratio(a, b), goal);
    };
    ratio(Name("BM_Undo", 27), Name("BM_Change", 27), "undo / the edit it undoes (27 formats)", "1.0");
    ratio(Name("BM_Redo", 27), Name("BM_Change", 27), "redo / the edit (27 formats)", "1.0");
    ratio(Name("BM_Change", 27), Name("BM_Change", 1), "edit, 27 formats / 1 format", "1.2");
    ratio(Name("BM_Undo", 27), Name("BM_Undo", 1), "undo, 27 formats / 1 format", "1.2");
    ratio(Name("BM_Change", 4000), Name("BM_Change", 27), "edit, 4,000 formats / 27 formats", "1.5");
    ratio(Name("BM_Undo", 4000), Name("BM_Undo", 27), "undo, 4,000 formats / 27 formats", "1.5");
    std::printf("history after the run (27 formats): %.1f kB in %zu steps\n",
        maximal.window.Doc->History().Bytes() / 1024.0, maximal.window.Doc->History().Size());
    benchmark::Shutdown();
    return 0;
}
