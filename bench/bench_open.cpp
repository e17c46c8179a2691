// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file of many small formats on a shown window, as the user waits
// for it (the open, then the event loop run to idle: the pages, the lists,
// the problems and the first paint), on the offscreen platform. The window
// shows up to 64 formats as tabs and lists more beside the card; each way is
// timed, side by side in rounds:
//  - listed: the time per format at 4,000 formats against at 100;
//  - tabbed: the time per format at 64 formats (the most that are tabbed)
//    against at 8.
// Goal for both: at most 1.3; opening grows with the file, not with its
// square. Closing the file again is not counted.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "ui/frame/MainWindow.h"
#include "ui/card/PageControl.h"
#include "ui/frame/Prompts.h"
#include "QtBench.h"

namespace {

// `count` lettered formats, each a 52 x 23 card with one detection line.
std::string ManyFormats(int count)
{
    FileText line;
    line("\"B/\"");
    for (int i = 0; i < count; ++i) {
        line("\"T %c 048 19/\"", 'A' + i % 26);
        line("\"L 052 23 46/\"");
        line("\"M 050 02 21/\"");
    }
    return line.Text;
}

TMainWindow* g_window = nullptr;

// A message would stop the run: it is printed and answered instead.
class TPrintedPrompts : public TPrompts {
public:
    QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString& text,
        QMessageBox::StandardButtons) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return QMessageBox::Ok;
    }
};

void Open(benchmark::State& state, const QString& path, int formats, bool listed)
{
    TMainWindow& w = *g_window;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        w.OpenPath(path);
        RunToIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (w.RzPageControl->count() != formats)
            state.SkipWithError("not every format got its page");
        if (w.RzPageControl->Listed() != listed)
            state.SkipWithError(listed ? "the formats were not listed" : "the formats were not tabbed");
        w.BtnCloseClick();
        RunToIdle();
    }
}

struct Kept {
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    TPrintedPrompts prompts;
    std::unique_ptr<TMainWindow> window;
    Kept(int& argc, char** argv) : app(BenchApplication(argc, argv)) { SetPrompts(&prompts); }
    ~Kept()
    {
        g_window = nullptr;
        window.reset();
        SetPrompts(nullptr);
    }
};

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    kept->window = std::make_unique<TMainWindow>();
    ShowExposed(kept->window.get());
    RunToIdle();
    g_window = kept->window.get();
    struct Case {
        int formats;
        bool listed;
    };
    static_assert(TPageControl::MaxTabs == 64, "the tabbed case opens the most formats that are tabbed");
    for (const Case c : {Case{8, false}, Case{TPageControl::MaxTabs, false}, Case{100, true}, Case{4000, true}}) {
        const QString path = WriteBenchFile(kept->dir, QStringLiteral("many-%1.fom").arg(c.formats),
            ManyFormats(c.formats));
        auto* b = benchmark::RegisterBenchmark(("BM_Open/" + std::to_string(c.formats)).c_str(),
            [path, c](benchmark::State& s) { Open(s, path, c.formats, c.listed); });
        b->UseManualTime();
        if (c.formats >= 1000)
            b->MinTime(0.2);
    }
    return kept;
}

void Report(const RatioReporter& reporter)
{
    for (const auto& [large, small] : {std::pair{4000, 100}, std::pair{64, 8}}) {
        const std::string a = "BM_Open/" + std::to_string(large), b = "BM_Open/" + std::to_string(small);
        const char* mode = large > TPageControl::MaxTabs ? "listed" : "tabbed";
        if (reporter.Has(a) && reporter.Has(b))
            std::printf("per format (%s): %.1f us at %d formats, %.1f us at %d\n", mode,
                reporter.Median(a) / large / 1e3, large, reporter.Median(b) / small / 1e3, small);
        reporter.PrintRatio("open (" + std::string(mode) + "), time per format at " + std::to_string(large)
                + " formats / at " + std::to_string(small),
            a, b, "1.3", double(small) / large);
    }
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = Prepare;
    p.Report = Report;
    return p;
}
