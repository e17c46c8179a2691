// SPDX-License-Identifier: GPL-3.0-or-later
// A repaint of the card with its scanned blank card behind the grid, side by
// side with the same repaint without a backdrop, at several zooms: the whole
// card view of examples/sample.fom's format A (its printed card at 200 dpi as
// the backdrop) updated and the event loop run to idle, on the offscreen
// platform. The picture on the grid is made once per zoom, before the timing,
// as the window keeps it (goal: a repaint with the backdrop costs at most 2
// without).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ActualSize.h"
#include "Backdrop.h"
#include "CardView.h"
#include "Main.h"
#include "QtBench.h"
#include "model/Formfile.h"

namespace {

QString g_fom, g_image;
const double kZooms[] = {0.64, 1.0, 1.5625, 2.0};

std::unique_ptr<TFmMain> OpenedWindow(bool backdrop, double zoom)
{
    auto w = std::make_unique<TFmMain>();
    w->resize(1200, 900);
    w->OpenPath(g_fom);
    // Both windows have the backdrop bar, so that their cards show the same
    // cells; the one without has its backdrop hidden.
    if (!w->SetBackdropPath(g_image))
        std::fprintf(stderr, "the backdrop could not be set\n");
    if (!backdrop)
        w->Backdrops->SetShown(w->CurrentCard, false);
    w->CurrentView()->SetZoom(zoom);
    ShowExposed(w.get());
    RunToIdle();
    return w;
}

void Repaint(benchmark::State& state, bool backdrop)
{
    const double zoom = kZooms[state.range(0)];
    std::unique_ptr<TFmMain> w = OpenedWindow(backdrop, zoom);
    if (w->Backdrops->Of(w->CurrentCard)->Drawn() != backdrop)
        state.SkipWithError("the backdrop is not as asked");
    QWidget* viewport = w->CurrentView()->viewport();
    for (auto _ : state) {
        viewport->update();
        RunToIdle();
    }
}

void WithBackdrop(benchmark::State& state) { Repaint(state, true); }
void WithoutBackdrop(benchmark::State& state) { Repaint(state, false); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    QTemporaryDir dir;
    g_fom = dir.filePath("sample.fom");
    QFile::copy(QStringLiteral(VELQUOR_EXAMPLES "/sample.fom"), g_fom);
    {
        GFormFile file;
        QFile f(g_fom);
        f.open(QIODevice::ReadOnly);
        for (const std::string& line : gline::SplitLines(f.readAll().toStdString()))
            file.AddLine(line);
        g_image = dir.filePath("blank-a.png");
        ActualProofImage(*file.Find('A'), GProofStyle()).save(g_image, "PNG");
    }
    for (int z = 0; z < 4; ++z) {
        benchmark::RegisterBenchmark("BM_RepaintWithBackdrop", WithBackdrop)->Arg(z)->UseRealTime();
        benchmark::RegisterBenchmark("BM_RepaintWithoutBackdrop", WithoutBackdrop)->Arg(z)->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int z = 0; z < 4; ++z) {
        const std::string with = "BM_RepaintWithBackdrop/" + std::to_string(z),
                          without = "BM_RepaintWithoutBackdrop/" + std::to_string(z);
        if (reporter.Has(with) && reporter.Has(without))
            std::printf("ratio repaint with backdrop / without, zoom %.0f %%: %.2f (goal <= 2)\n", kZooms[z] * 100,
                reporter.Ratio(with, without));
    }
    benchmark::Shutdown();
    return 0;
}
