// SPDX-FileCopyrightText: 2026 The Velquor developers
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
// Each is counted in wall time and in the processor time of the whole
// process, all its threads (the counter "cpu", seconds per action): work
// handed to another thread does not show in the wall time on a machine with
// a core to spare, but it is still paid for, and shows on a loaded one.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "ui/card/CardView.h"
#include "ui/document/Document.h"
#include "ui/frame/MainWindow.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TMainWindow window;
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

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Each benchmark times only its own action (manual time), and adds the
// processor time it took to `cpu`; the steps that put the file back in place
// are not counted.
template <class Op>
void Timed(benchmark::State& state, double& cpu, Op op)
{
    const double c0 = ProcessorSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    op();
    const auto t1 = std::chrono::steady_clock::now();
    cpu += ProcessorSeconds() - c0;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
}

void CountProcessorTime(benchmark::State& state, double cpu)
{
    state.counters["cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void Change(benchmark::State& state, Editor& e)
{
    const std::size_t blocks = e.card->Blocks.size();
    double cpu = 0;
    for (auto _ : state) {
        Timed(state, cpu, [&] { e.Change(); });
        e.Undo();
    }
    CountProcessorTime(state, cpu);
    if (e.card->Blocks.size() != blocks)
        state.SkipWithError("the undo did not bring the block back");
}

void Undo(benchmark::State& state, Editor& e)
{
    double cpu = 0;
    for (auto _ : state) {
        e.Change();
        Timed(state, cpu, [&] { e.Undo(); });
    }
    CountProcessorTime(state, cpu);
}

void Redo(benchmark::State& state, Editor& e)
{
    e.Change();
    e.Undo();
    double cpu = 0;
    for (auto _ : state) {
        Timed(state, cpu, [&] { e.Redo(); });
        e.Undo();
    }
    CountProcessorTime(state, cpu);
}

std::string Name(const char* what, int formats) { return std::string(what) + "/" + std::to_string(formats); }

struct Kept {
    std::unique_ptr<QApplication> app;
    Editor one{1, 0}, maximal{27, 26}, many{4000, 26};
    Kept(int& argc, char** argv) : app(BenchApplication(argc, argv)) {}
};

Kept* g_kept = nullptr;

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::shared_ptr<Kept>(new Kept(argc, argv), [](Kept* k) {
        g_kept = nullptr;
        delete k;
    });
    g_kept = kept.get();
    auto add = [](const std::string& name, void (*fn)(benchmark::State&, Editor&), Editor* e) {
        benchmark::RegisterBenchmark(name.c_str(), [fn, e](benchmark::State& s) { fn(s, *e); })
            ->UseManualTime()
            ->MinTime(0.2);
    };
    for (auto [formats, e] : {std::pair<int, Editor*>{1, &kept->one}, {27, &kept->maximal}, {4000, &kept->many}}) {
        add(Name("BM_Change", formats), Change, e);
        add(Name("BM_Undo", formats), Undo, e);
        add(Name("BM_Redo", formats), Redo, e);
    }
    return kept;
}

void Report(const RatioReporter& reporter)
{
    struct Pair {
        std::string a, b;
        const char* what;
        const char* goal;
    };
    const Pair pairs[] = {
        {Name("BM_Undo", 27), Name("BM_Change", 27), "undo / the edit it undoes (27 formats)", "1.0"},
        {Name("BM_Redo", 27), Name("BM_Change", 27), "redo / the edit (27 formats)", "1.0"},
        {Name("BM_Change", 27), Name("BM_Change", 1), "edit, 27 formats / 1 format", "1.2"},
        {Name("BM_Undo", 27), Name("BM_Undo", 1), "undo, 27 formats / 1 format", "1.2"},
        {Name("BM_Change", 4000), Name("BM_Change", 27), "edit, 4,000 formats / 27 formats", "1.5"},
        {Name("BM_Undo", 4000), Name("BM_Undo", 27), "undo, 4,000 formats / 27 formats", "1.5"},
    };
    for (const Pair& p : pairs)
        reporter.PrintRatio(p.what, p.a, p.b, p.goal);
    for (const Pair& p : pairs)
        reporter.PrintRatio(std::string(p.what) + ", processor time", p.a + "@cpu", p.b + "@cpu", p.goal);
    // Processor time over wall time: above 1, another thread worked meanwhile.
    for (const char* what : {"BM_Change", "BM_Undo", "BM_Redo"})
        for (int formats : {1, 27, 4000}) {
            const std::string name = Name(what, formats);
            if (reporter.Has(name) && reporter.Has(name + "@cpu"))
                std::printf("processor / wall time, %s: %.2f (%.2f ms / %.2f ms)\n", name.c_str(),
                    reporter.Median(name + "@cpu") * 1e9 / reporter.Median(name),
                    reporter.Median(name + "@cpu") * 1e3, reporter.Median(name) / 1e6);
        }
    TDocument& doc = *g_kept->maximal.window.Doc;
    std::printf("history after the run (27 formats): %.1f kB in %zu steps\n", doc.History().Bytes() / 1024.0,
        doc.History().Size());
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = Prepare;
    p.Report = Report;
    return p;
}
