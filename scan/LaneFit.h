// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The lanes across the track: which cells the format says are printed, the
// ink across the track through the rows that hold print, and the offset and
// pitch of the lanes that put the print where the format says.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

#include "scan/Calibration.h"
#include "scan/InkSampler.h"

class GForm;

namespace gcalib {

enum class PrintKind { Bubble, Flag, Line };

struct Printed {
    int X = 0, Y = 0;
    PrintKind Kind = PrintKind::Bubble;
    bool LowEnd = false, HighEnd = false; // a detection line's end cells
};

// Every cell the format says is printed: the flag, each detection line's
// cells, every option bubble.
std::vector<Printed> PrintedCells(const GForm& card);

// At most `most` of `items`, spread evenly over the list.
template <class T>
std::vector<T> Spread(const std::vector<T>& items, std::size_t most)
{
    if (items.size() <= most)
        return items;
    std::vector<T> out;
    for (std::size_t i = 0; i < most; ++i)
        out.push_back(items[i * items.size() / most]);
    return out;
}

// The ink across the track through the rows that hold print: one line per
// row, averaged over the middle of the row, one sample per pixel away from
// the track's centre line.
struct Profiles {
    std::vector<int> RowOf;   // card X -> line of Ink, -1 when not sampled
    cv::Mat Ink;              // CV_32F, 0..1
    cv::Mat Sums;             // integral of Ink, CV_64F
    int V = 0;
    // The card's longest detection line (LongLineLanes lanes or more),
    // sampled along the line itself rather than square to the track: on a
    // card in perspective its row is not square to the track, and a path
    // square to it leaves a line across forty lanes well before its end.
    // Empty when the card has no such line.
    std::vector<float> LineInk;    // V samples, as a row of Ink
    int LineLow = 0, LineHigh = 0; // its first and last lane

    // Mean ink over [from, to), in steps from the track; sample i is centred
    // on i and covers [i - 0.5, i + 0.5). Fractions of samples count by
    // their share, so that the score changes smoothly with the lanes.
    double Mean(int line, double from, double to) const
    {
        const double* r0 = Sums.ptr<double>(line);
        const double* r1 = Sums.ptr<double>(line + 1);
        auto upTo = [&](double x) {
            x = std::clamp(x + 0.5, 0.0, static_cast<double>(V));
            const int i = std::min(static_cast<int>(x), V - 1);
            const double f = x - i;
            const double a = r1[i] - r0[i], b = r1[i + 1] - r0[i + 1];
            return a + f * (b - a);
        };
        const double width = std::max(to - from, 1e-6);
        return (upTo(to) - upTo(from)) / width;
    }
};

// The profiles sample the ink across the track in steps of a twelfth of the
// row pitch, whatever the resolution.
constexpr double StepsPerRow = 12;

// A detection line across this many lanes or more tells the lanes' pitch
// by its length alone.
constexpr int LongLineLanes = 6;

// Lanes as found: offset and pitch in profile samples.
struct LaneFit {
    double Offset = 0, Pitch = 0, Score = -1e9;
    double Margin = 0; // how much worse the lanes one lane either way fit
};

// The lanes of one stretch of the track, fitted to its print alone.
struct SectionFit {
    double X = 0;                // the mean row of its print
    LaneFit Fit;
    std::vector<Printed> Items;
};

// The profiles through every row that holds print, sampled `step` pixels
// apart from the track's centre line outwards.
Profiles AcrossProfiles(const InkSampler& sampler, const cv::Size& size, const GCardMap& track,
    const std::vector<Printed>& items, int length, double step);

// The thirds' own lanes near `at`, each with how much worse the lanes one
// lane either way sit on its print.
std::vector<SectionFit> Sections(const Profiles& prof, const std::vector<Printed>& all, const LaneFit& at);

// Offset and pitch of the lanes, searched over every pitch from well under
// to well over the row pitch (`rowPitch` samples): first coarsely on the ink
// near each printed cell's middle, then finely around the best few on the
// whole score. Where the card has a long detection line, only pitches
// that give it its length are taken while some do.
LaneFit FitLanes(const Profiles& prof, const std::vector<Printed>& all, double rowPitch);

// The lanes fitted to the print nearest the track alone, where they differ
// from `map`'s; else an invalid map.
GCardMap NearLanes(const Profiles& prof, const std::vector<Printed>& items, const GCardMap& map, double step, double* margin);

} // namespace gcalib
