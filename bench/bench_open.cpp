// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file of many small formats on a shown window, as the user waits
// for it (the open, then the event loop run to idle: the pages, the lists,
// the problems and the first paint), on the offscreen platform. Side by side
// in one run: the time per format at 4,000 formats against at 100 (goal: at
// most 1.3; opening grows with the file, not with its square). Closing the
// file again is not counted.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "Main.h"
#include "Prompts.h"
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

TFmMain* g_window = nullptr;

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

void Open(benchmark::State& state, const QString& path, int formats)
{
    TFmMain& w = *g_window;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        w.OpenPath(path);
        RunToIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (w.RzPageControl->count() != formats)
            state.SkipWithError("not every format got its page");
        w.BtnCloseClick();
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
    const QString small = WriteBenchFile(dir, QStringLiteral("many-100.fom"), ManyFormats(100));
    const QString large = WriteBenchFile(dir, QStringLiteral("many-4000.fom"), ManyFormats(4000));
    TPrintedPrompts prompts;
    SetPrompts(&prompts);
    TFmMain window;
    ShowExposed(&window);
    RunToIdle();
    g_window = &window;
    benchmark::RegisterBenchmark("BM_Open/100", [&](benchmark::State& s) { Open(s, small, 100); })
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_Open/4000", [&](benchmark::State& s) { Open(s, large, 4000); })
        ->UseManualTime()
        ->MinTime(0.2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string a = "BM_Open/4000", b = "BM_Open/100";
    if (reporter.Has(a) && reporter.Has(b)) {
        std::printf("per format: %.1f us at 4,000 formats, %.1f us at 100\n", reporter.Times.at(a) / 4000 / 1e3,
            reporter.Times.at(b) / 100 / 1e3);
        std::printf("ratio open, time per format at 4,000 formats / at 100: %.2f (goal <= 1.3)\n",
            reporter.Ratio(a, b) * 100 / 4000);
    }
    benchmark::Shutdown();
    g_window = nullptr;
    SetPrompts(nullptr);
    return 0;
}
