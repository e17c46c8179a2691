// Model speed, measured side by side in one run:
//  - load + relink + save of the maximal file, against splitting the same bytes
//    into lines and writing them back (goal: at most 3x);
//  - one drag step on the largest card (MoveSelected + Rebuild, with the cell
//    map laid out as the view would need it), against one Rebuild (goal: 1.1x).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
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
    for (auto _ : state) {
        std::istringstream in(Bytes());
        std::ostringstream out;
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(std::move(l));
        }
        for (const auto& l : lines) {
            out.write(l.data(), static_cast<std::streamsize>(l.size()));
            out.write("\r\n", 2);
        }
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_SplitAndWrite);

void BM_LoadRelinkSave(benchmark::State& state)
{
    for (auto _ : state) {
        GFormFile file;
        std::istringstream in(Bytes());
        in >> file;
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
        l.card->Rebuild();
        benchmark::DoNotOptimize(l.card->CellAt(1, 1));
    }
}
BENCHMARK(BM_DragStep);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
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
