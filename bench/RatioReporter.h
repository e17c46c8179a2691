// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A console reporter that also keeps every round's figures of each benchmark
// (its time, and each of its counters), so that a program can print the
// ratios it was written to show. The shared main (BenchMain.h) runs the
// benchmarks in rounds, each benchmark once a round, so that a ratio is taken
// of pairs: the two sides measured in the same round, close in time, and the
// median of those pair ratios printed with their spread. A slow or fast
// stretch of a loaded machine then weighs on both sides of a pair alike,
// instead of on whichever side happened to run in it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The round the next runs belong to; set by the shared main.
    int Round = 0;

    // The machine and the column heads once, not once per round.
    bool ReportContext(const Context& context) override
    {
        if (contextShown_)
            return true;
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.run_name.str();
            Keep(name, "", r.GetAdjustedRealTime());
            for (const auto& [counter, value] : r.counters)
                Keep(name, "@" + counter, value.value);
            if (std::find(names_.begin(), names_.end(), name) == names_.end())
                names_.push_back(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The full names of the benchmarks that ran, in the order they first ran.
    const std::vector<std::string>& Names() const { return names_; }

    // A figure is named by the benchmark's name, full or plain (without the
    // settings the library adds: "/min_time:0.200", "/iterations:1",
    // "/manual_time", "/real_time"); a counter's by the name, "@" and the
    // counter ("BM_Undo/27@cpu").
    bool Has(const std::string& name) const { return rounds_.count(name) != 0; }

    // The median over the rounds, in the benchmark's time unit (or the counter's).
    double Median(const std::string& name) const
    {
        std::vector<double> v;
        for (const auto& [round, value] : rounds_.at(name))
            v.push_back(value);
        return MedianOf(v);
    }

    struct PairRatio {
        double Median = 0, Low = 0, High = 0;
        int Pairs = 0;
    };
    // a ÷ b in each round that measured both.
    PairRatio Pairs(const std::string& a, const std::string& b) const
    {
        std::vector<double> v;
        const auto& as = rounds_.at(a);
        const auto& bs = rounds_.at(b);
        for (const auto& [round, value] : as) {
            const auto other = bs.find(round);
            if (other != bs.end() && other->second > 0)
                v.push_back(value / other->second);
        }
        PairRatio p;
        p.Pairs = static_cast<int>(v.size());
        if (!v.empty()) {
            p.Median = MedianOf(v);
            p.Low = *std::min_element(v.begin(), v.end());
            p.High = *std::max_element(v.begin(), v.end());
        }
        return p;
    }
    double Ratio(const std::string& a, const std::string& b) const { return Pairs(a, b).Median; }

    // "ratio <what>: 1.23 (goal <= 1.5; 5 pairs 1.10-1.40)", with the ratio
    // scaled by `scale` (e.g. to per-item figures); nothing when either side
    // did not run. No goal: the ratio is shown for the record.
    void PrintRatio(const std::string& what, const std::string& a, const std::string& b, const char* goal = nullptr,
        double scale = 1.0) const
    {
        if (!Has(a) || !Has(b))
            return;
        const PairRatio p = Pairs(a, b);
        std::printf("ratio %s: %.2f (%s%s%s%d pair%s %.2f-%.2f)\n", what.c_str(), p.Median * scale,
            goal ? "goal <= " : "", goal ? goal : "", goal ? "; " : "", p.Pairs, p.Pairs == 1 ? "" : "s", p.Low * scale,
            p.High * scale);
    }

private:
    static double MedianOf(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    // Under its full name and under its plain name.
    void Keep(const std::string& name, const std::string& counter, double value)
    {
        rounds_[name + counter][Round] = value;
        std::string plain;
        std::size_t start = 0;
        while (start <= name.size()) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            const std::string part = name.substr(start, end - start);
            const bool setting = part == "manual_time" || part == "real_time" || part.rfind("min_time:", 0) == 0
                || part.rfind("iterations:", 0) == 0 || part.rfind("repeats:", 0) == 0;
            if (!setting)
                plain += (plain.empty() ? "" : "/") + part;
            start = end + 1;
        }
        rounds_[plain + counter][Round] = value;
    }

    std::map<std::string, std::map<int, double>> rounds_;
    std::vector<std::string> names_;
    bool contextShown_ = false;
};
