// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Lining a scan up with its format: decoding the image, finding the timing
// track and mapping every cell, against decoding alone, for the same 200-dpi
// A4 page as PNG and as JPEG, grey and as a colour scanner writes it.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Generator.h"
#include "BenchMain.h"
#include "model/Formfile.h"
#include "scan/Calibration.h"
#include "scan/Image.h"

namespace {

struct Page {
    std::unique_ptr<GFormFile> File;
    const GForm* Card = nullptr;
    std::vector<unsigned char> Png, Jpeg;
    std::vector<unsigned char> ColourPng, ColourJpeg; // as a colour scanner writes them
};

// The sample's first format, scanned a little askew with a scanner's noise,
// on a white A4 page at 200 dpi.
const Page& ThePage()
{
    static Page page = [] {
        Page p;
        std::ifstream in(VELQUOR_EXAMPLES "/sample.fom", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        p.File = std::make_unique<GFormFile>();
        p.File->LoadBytes(bytes.str());
        for (const GForm* card : p.File->Cards())
            if (!p.Card && card->Length() > 0 && !card->Blocks.empty())
                p.Card = card;
        GScanPerturbation scan;
        scan.SkewDeg = 1.2;
        scan.QuarterTurns = 1;
        scan.Dpi = 200;
        scan.NoiseSigma = 3;
        scan.MarginMm = 6;
        const cv::Mat card = MakeScan(*p.Card, scan).Grey;
        cv::Mat a4(2339, 1654, CV_8UC1, cv::Scalar(250));
        const int w = std::min(card.cols, a4.cols), h = std::min(card.rows, a4.rows);
        card(cv::Rect(0, 0, w, h)).copyTo(a4(cv::Rect((a4.cols - w) / 2, (a4.rows - h) / 2, w, h)));
        p.Png = EncodeScan(a4, ".png");
        p.Jpeg = EncodeScan(a4, ".jpg", 85);
        cv::Mat colour;
        cv::cvtColor(a4, colour, cv::COLOR_GRAY2BGR);
        p.ColourPng = EncodeScan(colour, ".png");
        p.ColourJpeg = EncodeScan(colour, ".jpg", 85);
        return p;
    }();
    return page;
}

// Seconds of this thread's processor time: decoding and mapping run on one
// thread, and other programs on a shared machine do not move the figure.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void Decode(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    for (auto _ : state) {
        const double start = ThreadSeconds();
        const GDecoded d = DecodeImageBytes(bytes);
        benchmark::DoNotOptimize(d.Grey.data);
        state.SetIterationTime(ThreadSeconds() - start);
    }
}

void DecodeAndMap(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    const Page& page = ThePage();
    for (auto _ : state) {
        const double start = ThreadSeconds();
        const GDecoded d = DecodeImageBytes(bytes);
        const GCalibration cal = Calibrate(d.Grey, *page.Card);
        state.SetIterationTime(ThreadSeconds() - start);
        if (!cal.Report.Usable) {
            state.SkipWithError(cal.Report.Reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(cal.Map.LanePitch);
    }
}

void BM_DecodePng(benchmark::State& state) { Decode(state, ThePage().Png); }
void BM_DecodeAndMapPng(benchmark::State& state) { DecodeAndMap(state, ThePage().Png); }
void BM_DecodeJpeg(benchmark::State& state) { Decode(state, ThePage().Jpeg); }
void BM_DecodeAndMapJpeg(benchmark::State& state) { DecodeAndMap(state, ThePage().Jpeg); }

void BM_DecodeColourPng(benchmark::State& state) { Decode(state, ThePage().ColourPng); }
void BM_DecodeAndMapColourPng(benchmark::State& state) { DecodeAndMap(state, ThePage().ColourPng); }
void BM_DecodeColourJpeg(benchmark::State& state) { Decode(state, ThePage().ColourJpeg); }
void BM_DecodeAndMapColourJpeg(benchmark::State& state) { DecodeAndMap(state, ThePage().ColourJpeg); }

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeAndMapPng)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeAndMapJpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeColourPng)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeAndMapColourPng)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeColourJpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeAndMapColourJpeg)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = [](int&, char**) -> std::shared_ptr<void> {
        // One thread, as the window decodes and maps on its own thread: the
        // ratio compares the work, not how OpenCV spreads it over cores.
        cv::setNumThreads(1);
        return nullptr;
    };
    p.Report = [](const RatioReporter& r) {
        for (const char* kind : {"Png", "Jpeg", "ColourPng", "ColourJpeg"})
            r.PrintRatio(std::string("decode+track+map / decode, ") + kind, std::string("BM_DecodeAndMap") + kind,
                std::string("BM_Decode") + kind, "1.5");
    };
    return p;
}
