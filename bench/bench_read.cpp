// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading filled sheets, side by side with what it cannot be faster than:
// - one 200-dpi A4 sheet read (calibrate, darkness, record) ÷ the decode of
//   its JPEG alone (goal ≤ 1.5); and decode + read ÷ decode, for the record;
// - `velquor --read --jobs 2` over 200 sheets ÷ `--jobs 1` (goal ≤ 0.6 on 2 cores);
// - the peak memory of `velquor --read` over 1,000 sheets ÷ over 10 (goal ≤ 1.1).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tests/scan/FilledSheets.h"
#include "model/Formfile.h"
#include "scan/Calibration.h"
#include "scan/Image.h"
#include "scan/Sheet.h"

namespace {

// A card that fills an A4 sheet: 55 rows along the long side, 44 lanes
// across, eight blocks of 48 four-option questions, a free lane between blocks.
std::string A4Format()
{
    std::string s = "\"B/\"\r\n\"T A 054 44/\"\r\n\"G 03 02 02 05/\"\r\n\"L 055 44 44/\"\r\n\"M 055 02 42/\"\r\n"
                    "\"D 01 ABCD/\"\r\n";
    for (int y = 4; y + 3 <= 42; y += 5) {
        char line[40];
        std::snprintf(line, sizeof line, "\"F 052 %02d U S 01 48 L/\"\r\n", y);
        s += line;
    }
    return s;
}

GFormFile g_a4;
std::vector<unsigned char> g_jpeg;
cv::Mat g_grey;
const QStringList* g_sheets = nullptr;
QString g_fom, g_list10, g_list20, g_list200, g_list220, g_list1000;

void Decode(benchmark::State& state)
{
    for (auto _ : state) {
        GDecoded d = DecodeImageBytes(g_jpeg);
        benchmark::DoNotOptimize(d.Grey.data);
    }
}

void Read(benchmark::State& state)
{
    for (auto _ : state) {
        GSheetReading r = ReadSheet(g_grey, g_a4);
        benchmark::DoNotOptimize(r.Reading.Record.data());
    }
}

void Calibration(benchmark::State& state)
{
    for (auto _ : state) {
        GCalibration c = Calibrate(g_grey, *g_a4.Find('A'));
        benchmark::DoNotOptimize(c.Map.Rows.data());
    }
}

void DecodeAndRead(benchmark::State& state)
{
    for (auto _ : state) {
        GDecoded d = DecodeImageBytes(g_jpeg);
        GSheetReading r = ReadSheet(d.Grey, g_a4);
        benchmark::DoNotOptimize(r.Reading.Record.data());
    }
}

// `velquor --read FORMAT - --jobs N` with `list` on stdin; the child's
// wall time, and its peak resident memory in KiB.
double RunBatch(const QString& list, int jobs, long* peakKb, double* cpuSeconds = nullptr)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(list.toLocal8Bit().constData(), O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const std::string n = std::to_string(jobs);
        const QByteArray fom = g_fom.toLocal8Bit();
        execl(VELQUOR_BINARY, VELQUOR_BINARY, "--read", fom.constData(), "-", "--jobs", n.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    if (peakKb)
        *peakKb = use.ru_maxrss;
    if (cpuSeconds)
        *cpuSeconds = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec
            + use.ru_stime.tv_usec / 1e6;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Jobs(benchmark::State& state)
{
    const int jobs = static_cast<int>(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(RunBatch(g_list200, jobs, nullptr));
}

QString WriteList(const QTemporaryDir& dir, const QString& name, const QStringList& sheets, int count)
{
    const QString path = dir.filePath(name);
    std::ofstream out(path.toStdString());
    for (int i = 0; i < count; ++i)
        out << sheets[i % sheets.size()].toStdString() << '\n';
    return path;
}

struct Kept {
    QCoreApplication app;
    QTemporaryDir dir;
    QStringList sheets;
    Kept(int& argc, char** argv) : app(argc, argv) {}
};

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv);
    QTemporaryDir& dir = kept->dir;
    g_a4.LoadBytes(A4Format());
    for (GForm* c : g_a4.Cards())
        c->CellAt(0, 0);
    std::mt19937 rng(1);
    GProofStyle style; // 200 dpi
    const GFilledSheet a4 = FillSheet(*g_a4.Find('A'), style, GFillStyle{}, rng);
    cv::imencode(".jpg", a4.Proof.Grey, g_jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
    g_grey = DecodeImageBytes(g_jpeg).Grey;
    const GSheetReading check = ReadSheet(g_grey, g_a4);
    std::printf("A4 sheet: %d x %d px, JPEG %zu KiB, read %s%s%s\n", g_grey.cols, g_grey.rows, g_jpeg.size() / 1024,
        StatusWord(check.Status), check.Reading.Record == a4.TrueRecord ? ", record right " : ", record WRONG ",
        check.Detail().c_str());

    // Ten different sheets of the A4 card for the batches.
    g_fom = dir.filePath(QStringLiteral("a4.fom"));
    {
        std::ofstream out(g_fom.toStdString(), std::ios::binary);
        out << A4Format();
    }
    QStringList& sheets = kept->sheets;
    for (int i = 0; i < 10; ++i) {
        const GFilledSheet s = FillSheet(*g_a4.Find('A'), style, GFillStyle{}, rng);
        const QString path = dir.filePath(QStringLiteral("sheet%1.jpg").arg(i));
        cv::imwrite(path.toStdString(), s.Proof.Grey, {cv::IMWRITE_JPEG_QUALITY, 85});
        sheets << path;
    }
    g_list10 = WriteList(dir, QStringLiteral("10.txt"), sheets, 10);
    g_list200 = WriteList(dir, QStringLiteral("200.txt"), sheets, 200);
    g_list20 = WriteList(dir, QStringLiteral("20.txt"), sheets, 20);
    g_list220 = WriteList(dir, QStringLiteral("220.txt"), sheets, 220);
    g_list1000 = WriteList(dir, QStringLiteral("1000.txt"), sheets, 1000);

    benchmark::RegisterBenchmark("BM_Decode", Decode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Read", Read)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Calibrate", Calibration)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DecodeAndRead", DecodeAndRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Jobs", Jobs)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    g_sheets = &sheets;
    return kept;
}

void Report(const RatioReporter& reporter)
{
    const QStringList& sheets = *g_sheets;
    reporter.PrintRatio("read one 200-dpi A4 sheet / decode of its JPEG", "BM_Read", "BM_Decode", "1.5");
    reporter.PrintRatio("decode + read / decode", "BM_DecodeAndRead", "BM_Decode");
    reporter.PrintRatio("--jobs 2 / --jobs 1 over 200 sheets", "BM_Jobs/2", "BM_Jobs/1", "0.6 on 2 cores");
    // A whole --read process per sheet against decoding the same files, both
    // in processor time. The process's cost per sheet is the slope between a
    // short and a long batch, so that starting the program is left out.
    {
        double cpu20 = 0, cpu220 = 0;
        RunBatch(g_list20, 1, nullptr, &cpu20);
        RunBatch(g_list220, 1, nullptr, &cpu220);
        timespec t0{}, t1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        for (int i = 0; i < 200; ++i) {
            GDecoded d = DecodeImageFile(QFile::encodeName(sheets[i % sheets.size()]).toStdString());
            benchmark::DoNotOptimize(d.Grey.data);
        }
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        const double decode = (t1.tv_sec - t0.tv_sec + (t1.tv_nsec - t0.tv_nsec) / 1e9) / 200;
        const double slope = (cpu220 - cpu20) / 200;
        std::printf("--read per sheet (slope 20..220 sheets): %.1f ms processor time; decode: %.1f ms\n", slope * 1e3,
            decode * 1e3);
        std::printf("ratio --read process per sheet / decode of the same files, processor time: %.2f (goal <= 1.5)\n",
            decode > 0 ? slope / decode : 0.0);
    }
    long peak10 = 0, peak1000 = 0;
    RunBatch(g_list10, 1, &peak10);
    RunBatch(g_list1000, 1, &peak1000);
    std::printf("peak memory over 10 sheets: %ld KiB, over 1,000: %ld KiB\n", peak10, peak1000);
    std::printf("ratio peak memory 1,000 sheets / 10 sheets: %.2f (goal <= 1.1)\n",
        peak10 > 0 ? double(peak1000) / double(peak10) : 0.0);
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Rounds = 3;
    p.Prepare = Prepare;
    p.Report = Report;
    return p;
}
