// SPDX-License-Identifier: GPL-3.0-or-later
// A console reporter that also keeps each benchmark's time, so that a
// program can print the ratios it was written to show. With repetitions the
// median of the runs is kept.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    Keep(name, r.GetAdjustedRealTime());
            } else if (r.repetitions <= 1 || !Times.count(name)) {
                Keep(name, r.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool Has(const std::string& name) const { return Times.count(name) != 0; }
    double Ratio(const std::string& a, const std::string& b) const { return Times.at(a) / Times.at(b); }

private:
    // Under its full name and under its plain name, without the settings
    // the library adds to it ("/min_time:0.200", "/manual_time", "/real_time").
    void Keep(const std::string& name, double time)
    {
        Times[name] = time;
        std::string plain;
        std::size_t start = 0;
        while (start <= name.size()) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            const std::string part = name.substr(start, end - start);
            if (part != "manual_time" && part != "real_time" && part.rfind("min_time:", 0) != 0)
                plain += (plain.empty() ? "" : "/") + part;
            start = end + 1;
        }
        Times[plain] = time;
    }
};

// The arguments with "--benchmark_repetitions=<n>" and aggregate-only
// reporting added unless the caller chose repetitions, so that every ratio is
// a ratio of medians. Call before benchmark::Initialize.
inline std::vector<char*> WithRepetitions(int argc, char** argv, int n)
{
    static std::string reps, aggregates = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            return args;
    reps = "--benchmark_repetitions=" + std::to_string(n);
    args.push_back(reps.data());
    args.push_back(aggregates.data());
    return args;
}
