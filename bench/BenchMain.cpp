// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The benchmark of this exact full name and no other.
std::string OnlyThis(const std::string& name)
{
    std::string pattern = "^";
    for (char c : name) {
        if (std::strchr(".^$|()[]{}*+?\\", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchProgram program = ThisBenchProgram();
    const std::vector<char*> given(argv, argv + argc);

    // The rounds are this main's to run: the library runs one at a time.
    int rounds = program.Rounds;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 24));
        else
            args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    int n = static_cast<int>(args.size()) - 1;

    std::shared_ptr<void> kept = program.Prepare ? program.Prepare(n, args.data()) : nullptr;
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    // The first round in the order of registration, under the user's filter;
    // it also tells which benchmarks there are.
    reporter.Round = 0;
    benchmark::RunSpecifiedBenchmarks(&reporter, benchmark::GetBenchmarkFilter());
    const std::vector<std::string> names = reporter.Names();
    for (int round = 1; round < rounds; ++round) {
        reporter.Round = round;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = round % 2 ? names[names.size() - 1 - i] : names[i];
            benchmark::RunSpecifiedBenchmarks(&reporter, OnlyThis(name));
        }
    }
    std::printf("\n");
    if (program.Report)
        program.Report(reporter);
    kept.reset();
    benchmark::Shutdown();
    return program.Finally ? program.Finally(argc, const_cast<char**>(given.data())) : 0;
}
