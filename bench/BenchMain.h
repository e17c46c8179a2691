// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The one main() of the benchmark programs (BenchMain.cpp). A program says
// what it needs through ThisBenchProgram(); the main reads the common
// arguments, runs the benchmarks in rounds and hands the rounds' figures to
// the program to print its ratios.
//
// A round runs every benchmark once (with the library's own choice of
// iterations, or the benchmark's), the first round in the order they were
// registered, the next backwards, and so on, so that the two sides of a ratio
// run next to each other and take turns at going first. With
// `--benchmark_repetitions=N` N rounds are run (the program's own number
// otherwise); `--benchmark_filter` and the library's other flags work as usual.
#pragma once

#include <functional>
#include <memory>

#include "RatioReporter.h"

struct TBenchProgram {
    // Rounds, unless --benchmark_repetitions says otherwise.
    int Rounds = 5;
    // Makes what the benchmarks work on (the application first, then the
    // files and windows) and registers the benchmarks. What it returns is
    // kept until the figures are printed, then let go of before the
    // library shuts down. `argc` lives as long as the program (an application
    // keeps a reference to it).
    std::function<std::shared_ptr<void>(int& argc, char** argv)> Prepare;
    // Prints the ratios and figures from the rounds.
    std::function<void(const RatioReporter&)> Report;
    // Last, with the program's own arguments as it was given them; gives the
    // exit code (e.g. the same program run again on a display).
    std::function<int(int argc, char** argv)> Finally;
};

// Defined once in each benchmark program.
TBenchProgram ThisBenchProgram();
