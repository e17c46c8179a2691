// SPDX-License-Identifier: GPL-3.0-or-later
// Model speed, measured side by side in one run:
//  - load + relink + save of the maximal file, as the window does it (the
//    file's bytes in, one output stream out), against the least any editor
//    must do: find the line ends with memchr, copy each line into a string of
//    its own, and write them back into one buffer (goal: at most 3x); both
//    warm, in one process whose allocator keeps the memory it was given, so
//    that neither side pays for the pages the other gave back;
//  - one drag step on the largest card (MoveSelected, which lays out again
//    only the cells the block left and took), against one Rebuild with the
//    cell map laid out as the view would need it (goal: at most 1.1x; a step
//    is far below it now).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <malloc.h>
#include <cstring>
#include <string>
#include <vector>
#include <map>
#include <sstream>

#include "Maximal.h"
#include "model/Formfile.h"

namespace {

const std::string& Bytes()
{
    static const std::string bytes = MaximalFormatFile();
    return bytes;
}

void BM_SplitAndWrite(benchmark::State& state)
{
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        std::vector<std::string> lines;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            const char* last = stop > p && stop[-1] == '\r' ? stop - 1 : stop;
            lines.emplace_back(p, static_cast<std::size_t>(last - p));
            p = nl ? nl + 1 : end;
        }
        std::string out;
        out.reserve(bytes.size());
        for (const auto& l : lines) {
            out.append(l);
            out.append("\r\n", 2);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_SplitAndWrite);

void BM_LoadRelinkSave(benchmark::State& state)
{
    for (auto _ : state) {
        GFormFile file;
        file.LoadBytes(Bytes());
        std::ostringstream out;
        out << file;
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_LoadRelinkSave);

struct Largest {
    GFormFile file;
    GForm* card;
    Largest()
    {
        std::istringstream in(Bytes());
        in >> file;
        card = file.Find('Z');
        card->Blocks[60]->Select();
        card->Rebuild();
        (void)card->CellAt(0, 0);
    }
};

void BM_Rebuild(benchmark::State& state)
{
    Largest l;
    for (auto _ : state) {
        l.card->Rebuild();
        benchmark::DoNotOptimize(l.card->CellAt(1, 1));
    }
}
BENCHMARK(BM_Rebuild);

void BM_DragStep(benchmark::State& state)
{
    Largest l;
    int dir = 1;
    for (auto _ : state) {
        if (l.card->MoveSelected(dir, 0))
            dir = -dir;
        benchmark::DoNotOptimize(l.card->CellAt(1, 1));
    }
}
BENCHMARK(BM_DragStep);

} // namespace

int main(int argc, char** argv)
{
    // Freed memory stays with the process: without this, glibc gives the top
    // of the heap back after each run and the next run faults its pages in
    // again, which weighs on the small baseline far more than on the editor.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    std::vector<char*> args = WithRepetitions(argc, argv, 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_LoadRelinkSave") && reporter.Has("BM_SplitAndWrite"))
        std::printf("ratio load+relink+save / split+write: %.2f (goal <= 3)\n",
            reporter.Ratio("BM_LoadRelinkSave", "BM_SplitAndWrite"));
    if (reporter.Has("BM_DragStep") && reporter.Has("BM_Rebuild"))
        std::printf("ratio drag step / rebuild: %.2f (goal <= 1.1)\n", reporter.Ratio("BM_DragStep", "BM_Rebuild"));
    benchmark::Shutdown();
    return 0;
}
