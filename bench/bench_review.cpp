// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a batch in the review window as the user does, `velquor --review
// DB`, each run a whole process (Child.h) from its start to the first paint
// of the list of sheets (VELQUOR_EXIT_AFTER_FIRST_PAINT), offscreen: the
// database opened, every sheet's summary listed, the model filled and shown,
// the first sheet in doubt looked up (its scan is gone, so its pixels cost
// nothing here). The databases hold synthetic readings of about a hundred
// cells each, a tenth of them doubtful and a few failed, as a batch has.
//  - time, 10,000 sheets / 100 sheets; goal: at most 1.5;
//  - peak memory of the same runs; goal: at most 1.2.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Child.h"
#include "batch/Results.h"

namespace {

const std::string kEditor = VELQUOR_BINARY;
const int kSizes[] = {100, 10000};

struct Kept {
    QCoreApplication app;
    QTemporaryDir dir;
    std::map<int, std::string> databases;
    Kept(int& argc, char** argv) : app(argc, argv) {}
};

// A batch of `count` sheets read against a format file that is there (the
// window loads it) from scans that are not (never decoded).
bool MakeDatabase(const std::string& path, const std::string& format, int count)
{
    std::string why;
    auto db = GResultsDb::Open(path, &why);
    if (!db || !db->SetFormat(format, std::string(64, '0'), &why))
        return false;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(0, 15);
    for (int i = 0; i < count; ++i) {
        GSheetResult r;
        char name[64];
        std::snprintf(name, sizeof name, "/nonexistent/scans/sheet-%05d.png", i);
        r.Path = name;
        r.Hash = std::string(64, 'a');
        const int kind = i % 50;
        r.Status = kind < 5 ? "doubtful" : kind == 5 ? "failed" : "ok";
        r.Code = kind < 5 ? "near-threshold" : kind == 5 ? "no-track" : "-";
        r.Detail = kind < 5 ? "第 3 题 A 2.4 B 0.3（接近识别灰度）" : "";
        r.Letter = 'A';
        r.FormatIndex = 0;
        for (int c = 0; c < 100; ++c) {
            const double l = level(rng);
            r.Cells.push_back({2 + c % 20, 3 + c / 20, l, l > 8, kind < 5 && c == 7});
            r.Record += static_cast<char>('A' + c % 4);
        }
        if (!db->StoreReading(r, &why))
            return false;
    }
    return true;
}

void Timed(benchmark::State& state, const std::string& db)
{
    for (auto _ : state) {
        const TChildRun run = RunChild({kEditor, "--review", db},
            {"QT_QPA_PLATFORM=offscreen", "VELQUOR_EXIT_AFTER_FIRST_PAINT=1"});
        if (!run.Ok) {
            state.SkipWithError("velquor --review failed");
            return;
        }
        state.SetIterationTime(run.Seconds);
        state.counters["peak_kib"] = static_cast<double>(run.PeakKiB);
    }
}

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    const std::string format = kept->dir.filePath(QStringLiteral("card.fom")).toStdString();
    {
        QFile f(QString::fromStdString(format));
        if (!f.open(QIODevice::WriteOnly) || f.write("\"B/\"\r\n\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n") < 0)
            return kept;
    }
    for (int n : kSizes) {
        const std::string db = kept->dir.filePath(QStringLiteral("batch-%1.results.db").arg(n)).toStdString();
        if (!MakeDatabase(db, format, n)) {
            std::fprintf(stderr, "the database of %d sheets could not be made\n", n);
            continue;
        }
        kept->databases[n] = db;
        RunChild({kEditor, "--review", db}, {"QT_QPA_PLATFORM=offscreen", "VELQUOR_EXIT_AFTER_FIRST_PAINT=1"});
        benchmark::RegisterBenchmark(("BM_Review/" + std::to_string(n)).c_str(),
            [db](benchmark::State& s) { Timed(s, db); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return kept;
}

void Report(const RatioReporter& r)
{
    const std::string large = "BM_Review/10000", small = "BM_Review/100";
    if (r.Has(large) && r.Has(small))
        std::printf("velquor --review to the list's first paint: %.1f ms, peak %.1f MiB at 10,000 sheets;"
                    " %.1f ms, peak %.1f MiB at 100 (medians)\n",
            r.Median(large), r.Median(large + "@peak_kib") / 1024, r.Median(small),
            r.Median(small + "@peak_kib") / 1024);
    r.PrintRatio("opening a batch, 10,000 sheets / 100", large, small, "1.5");
    r.PrintRatio("peak memory of the same, 10,000 sheets / 100", large + "@peak_kib", small + "@peak_kib", "1.2");
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Rounds = 9;
    p.Prepare = Prepare;
    p.Report = Report;
    return p;
}
