// Lining a scan up with its format: decoding the image, finding the timing
// track and mapping every cell, against decoding alone, for the same 200-dpi
// A4 page as PNG and as JPEG.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Generator.h"
#include "RatioReporter.h"
#include "model/Formfile.h"
#include "scan/Calibration.h"
#include "scan/Image.h"

namespace {

struct Page {
    std::unique_ptr<GFormFile> File;
    const GForm* Card = nullptr;
    std::vector<unsigned char> Png, Jpeg;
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
        return p;
    }();
    return page;
}

void Decode(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    for (auto _ : state) {
        const GDecoded d = DecodeImageBytes(bytes);
        benchmark::DoNotOptimize(d.Grey.data);
    }
}

void DecodeAndMap(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    const Page& page = ThePage();
    for (auto _ : state) {
        const GDecoded d = DecodeImageBytes(bytes);
        const GCalibration cal = Calibrate(d.Grey, *page.Card);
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

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndMapPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndMapJpeg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // One thread, as the window decodes and maps on its own thread: the
    // ratio compares the work, not how OpenCV spreads it over cores.
    cv::setNumThreads(1);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_DecodeAndMapPng") && reporter.Has("BM_DecodePng"))
        std::printf("ratio decode+track+map / decode, PNG: %.2f (goal <= 1.5)\n",
            reporter.Ratio("BM_DecodeAndMapPng", "BM_DecodePng"));
    if (reporter.Has("BM_DecodeAndMapJpeg") && reporter.Has("BM_DecodeJpeg"))
        std::printf("ratio decode+track+map / decode, JPEG: %.2f (goal <= 1.5)\n",
            reporter.Ratio("BM_DecodeAndMapJpeg", "BM_DecodeJpeg"));
    benchmark::Shutdown();
    return 0;
}
