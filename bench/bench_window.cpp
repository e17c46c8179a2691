// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the editor as the user does, side by side with a peer, each a
// whole process (Child.h), in rounds that take turns at which goes first, so
// that a slower or faster stretch of the machine weighs on both alike:
//  - the real program `velquor FILE` (open the maximal file, come up filling
//    the screen's work area, first paint of its card) against a minimal Qt
//    text editor (window_peer.cpp) opening the same file, each from its start
//    to the end of its first paint (both end there, through
//    VELQUOR_EXIT_AFTER_FIRST_PAINT); goal: at most 1.0;
//  - the peak memory of the same two runs (the kernel's high-water mark of
//    each child's resident memory, from wait4); goal: at most 1.2;
//  - `velquor --version`, which needs no window, against the peer's start to
//    its first paint; goal: at most 1.5;
//  - the shared libraries each loads from its start to its first paint,
//    counted once: every object the dynamic loader maps, those linked in and
//    those opened later (Qt's platform, style and image plugins) alike, from
//    the loader's own account (LD_DEBUG=files, one "generating link map" per
//    object; the loader itself and the kernel's vdso are not among them);
//    goal: at most the peer's + 25.
// On the offscreen platform, and on the display in DISPLAY (xcb) when one is
// set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Child.h"
#include "QtBench.h"

namespace {

const std::string kEditor = VELQUOR_BINARY, kPeer = VELQUOR_PEER;

struct Kept {
    QCoreApplication app;
    QTemporaryDir dir;
    std::string file;
    QStringList platforms = {QStringLiteral("offscreen")};
    Kept(int& argc, char** argv) : app(argc, argv) {}
};
Kept* g_kept = nullptr;

std::vector<std::string> StartEnv(const QString& platform)
{
    return {"QT_QPA_PLATFORM=" + platform.toStdString(), "VELQUOR_EXIT_AFTER_FIRST_PAINT=1"};
}

void Timed(benchmark::State& state, const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    for (auto _ : state) {
        const TChildRun run = RunChild(args, env);
        if (!run.Ok) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(run.Seconds);
        state.counters["peak_kib"] = static_cast<double>(run.PeakKiB);
        state.counters["cpu"] = run.CpuSeconds;
    }
}

// The shared objects the dynamic loader mapped into a run of `args`.
int LibrariesLoaded(const std::vector<std::string>& args, std::vector<std::string> env)
{
    const QString prefix = g_kept->dir.filePath(QStringLiteral("loader"));
    env.push_back("LD_DEBUG=files");
    env.push_back("LD_DEBUG_OUTPUT=" + prefix.toStdString());
    if (!RunChild(args, env).Ok)
        return -1;
    // The loader writes to prefix.<pid>, one file per process.
    QSet<QString> objects;
    QDir dir(g_kept->dir.path());
    for (const QString& name : dir.entryList({QStringLiteral("loader.*")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n')) {
                const int at = line.indexOf("file=");
                if (at >= 0 && line.contains("generating link map"))
                    objects.insert(QString::fromLocal8Bit(line.mid(at + 5, line.indexOf(' ', at) - at - 5)));
            }
        f.remove();
    }
    return static_cast<int>(objects.size());
}

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    g_kept = kept.get();
    kept->file = WriteMaximalFile(kept->dir).toStdString();
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        kept->platforms << QStringLiteral("xcb");
    const std::string file = kept->file;
    for (const QString& platform : kept->platforms) {
        const std::vector<std::string> env = StartEnv(platform);
        // Once each first: the program files and fonts in the page cache.
        RunChild({kEditor, file}, env);
        RunChild({kPeer, file}, env);
        const std::string p = platform.toStdString();
        benchmark::RegisterBenchmark(("BM_Start/velquor/" + p).c_str(),
            [file, env](benchmark::State& s) { Timed(s, {kEditor, file}, env); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Start/peer/" + p).c_str(),
            [file, env](benchmark::State& s) { Timed(s, {kPeer, file}, env); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        // Right after the offscreen peer, its other side, so that the two
        // run next to each other in every round.
        if (platform == QLatin1String("offscreen")) {
            RunChild({kEditor, "--version"});
            benchmark::RegisterBenchmark("BM_Version",
                [](benchmark::State& s) { Timed(s, {kEditor, "--version"}, {"QT_QPA_PLATFORM=offscreen"}); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return kept;
}

void Report(const RatioReporter& r)
{
    for (const QString& platform : g_kept->platforms) {
        const std::string p = platform.toStdString();
        const std::string editor = "BM_Start/velquor/" + p, peer = "BM_Start/peer/" + p;
        if (r.Has(editor) && r.Has(peer))
            std::printf("%s: velquor FILE (maximal file) to first paint: %.1f ms, peak %.1f MiB; minimal Qt text"
                        " editor: %.1f ms, peak %.1f MiB (medians)\n",
                p.c_str(), r.Median(editor), r.Median(editor + "@peak_kib") / 1024, r.Median(peer),
                r.Median(peer + "@peak_kib") / 1024);
        r.PrintRatio("start + open + first paint, velquor / text editor (" + p + ")", editor, peer, "1.0");
        r.PrintRatio("processor time of the same, velquor / text editor (" + p + ")", editor + "@cpu", peer + "@cpu");
        r.PrintRatio("peak memory to first paint, velquor / text editor (" + p + ")", editor + "@peak_kib",
            peer + "@peak_kib", "1.2");
    }
    const std::string peer = "BM_Start/peer/offscreen";
    if (r.Has("BM_Version"))
        std::printf("velquor --version: %.1f ms, peak %.1f MiB (medians)\n", r.Median("BM_Version"),
            r.Median("BM_Version@peak_kib") / 1024);
    r.PrintRatio("velquor --version / the text editor's start to first paint (offscreen)", "BM_Version", peer, "1.5");
    r.PrintRatio("processor time of the same", "BM_Version@cpu", peer + "@cpu");
    r.PrintRatio("peak memory, velquor --version / the text editor's start", "BM_Version@peak_kib",
        peer + "@peak_kib");

    // Counted once: the count does not change from run to run.
    for (const QString& platform : g_kept->platforms) {
        const std::vector<std::string> env = StartEnv(platform);
        const int editor = LibrariesLoaded({kEditor, g_kept->file}, env);
        const int peerLibs = LibrariesLoaded({kPeer, g_kept->file}, env);
        std::printf("shared libraries loaded to first paint (%s): velquor %d, text editor %d; difference %d"
                    " (goal <= 25)\n",
            qPrintable(platform), editor, peerLibs, editor - peerLibs);
    }
    std::printf("shared libraries loaded by velquor --version: %d\n",
        LibrariesLoaded({kEditor, "--version"}, {"QT_QPA_PLATFORM=offscreen"}));
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Rounds = 15;
    p.Prepare = Prepare;
    p.Report = Report;
    return p;
}
