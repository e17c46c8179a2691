// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Model speed, measured side by side in rounds:
//  - load + relink + save of the maximal file, as the window does it (the
//    file's bytes in, the format file written into a string stream and taken
//    out of it), against what a user would write to compare: split the same
//    bytes into lines (getline, each line a string of its own) and write them
//    back through the same kind of stream (goal: at most 3x). Both warm, in
//    one process whose allocator keeps the memory it was given, so that
//    neither side pays for the pages the other gave back. The least any
//    editor must do (memchr for the line ends, one buffer reserved for the
//    output) is shown beside it;
//  - one drag step on the largest card (MoveSelected, which lays out again
//    only the cells the block left and took), against one Rebuild with the
//    cell map laid out as the view would need it (goal: at most 1.1x; a step
//    is far below it now).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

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

// The plain way: the lines as getline gives them (a CR before the LF stays
// on its line), written back each with its LF, into a string stream.
std::string PlainSplitAndWrite(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    std::ostringstream out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i];
        if (i + 1 < lines.size() || (!bytes.empty() && bytes.back() == '\n'))
            out << '\n';
    }
    return out.str();
}

void BM_SplitAndWrite(benchmark::State& state)
{
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        const std::string out = PlainSplitAndWrite(bytes);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SplitAndWrite);

void BM_LeastSplitAndWrite(benchmark::State& state)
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
BENCHMARK(BM_LeastSplitAndWrite);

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

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = [](int&, char**) -> std::shared_ptr<void> {
        // Freed memory stays with the process: without this, glibc gives the
        // top of the heap back after each run and the next run faults its
        // pages in again, which weighs on the small baseline far more than
        // on the editor.
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
        if (PlainSplitAndWrite(Bytes()) != Bytes())
            std::fprintf(stderr, "the plain split and write does not give the bytes back\n");
        return nullptr;
    };
    p.Report = [](const RatioReporter& r) {
        r.PrintRatio("load+relink+save / split+write", "BM_LoadRelinkSave", "BM_SplitAndWrite", "3");
        r.PrintRatio("load+relink+save / the least split+write (memchr, one buffer)", "BM_LoadRelinkSave",
            "BM_LeastSplitAndWrite");
        r.PrintRatio("drag step / rebuild", "BM_DragStep", "BM_Rebuild", "1.1");
    };
    return p;
}
