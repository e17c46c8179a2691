// A console reporter that also keeps each benchmark's time, so that a
// program can print the ratios it was written to show.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            Times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    bool Has(const char* name) const { return Times.count(name) != 0; }
    double Ratio(const char* a, const char* b) const { return Times.at(a) / Times.at(b); }
};
