// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A repaint of the card with its scanned blank card behind the grid, side by
// side with the same repaint without a backdrop, at several zooms: the whole
// card view of examples/sample.fom's format A (its printed card at 200 dpi as
// the backdrop) updated and the event loop run to idle, on the offscreen
// platform. The picture on the grid is made once per zoom, before the timing,
// as the window keeps it (goal: a repaint with the backdrop costs at most 2
// without).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ui/card/ActualSize.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "QtBench.h"
#include "model/Formfile.h"

namespace {

QString g_fom, g_image;
const double kZooms[] = {0.64, 1.0, 1.5625, 2.0};

std::unique_ptr<TMainWindow> OpenedWindow(bool backdrop, double zoom)
{
    auto w = std::make_unique<TMainWindow>();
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
    std::unique_ptr<TMainWindow> w = OpenedWindow(backdrop, zoom);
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

struct Kept {
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    Kept(int& argc, char** argv) : app(BenchApplication(argc, argv)) {}
};

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    const QTemporaryDir& dir = kept->dir;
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
    return kept;
}

void Report(const RatioReporter& reporter)
{
    for (int z = 0; z < 4; ++z) {
        char what[64];
        std::snprintf(what, sizeof what, "repaint with backdrop / without, zoom %.0f %%", kZooms[z] * 100);
        reporter.PrintRatio(what, "BM_RepaintWithBackdrop/" + std::to_string(z),
            "BM_RepaintWithoutBackdrop/" + std::to_string(z), "2");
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
