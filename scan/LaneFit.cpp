// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting the lanes: profiles of the ink across the track, scored against
// the cells the format says are printed, over every offset and pitch.
#include "scan/LaneFit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "model/Form.h"
#include "scan/Proof.h"

namespace gcalib {

std::vector<Printed> PrintedCells(const GForm& card)
{
    std::vector<Printed> out;
    const int length = card.Length(), width = card.Width();
    auto on = [&](int x, int y) { return x >= 1 && x <= length && y >= 1 && y <= width; };
    if (card.FlagCommand && on(card.FlagCommand->X, card.FlagCommand->Y))
        out.push_back({card.FlagCommand->X, card.FlagCommand->Y, PrintKind::Flag});
    for (const auto& line : card.DetectLines)
        for (int y = line->LowY(); y <= line->HighY(); ++y)
            if (on(line->X, y))
                out.push_back({line->X, y, PrintKind::Line, y == line->LowY(), y == line->HighY()});
    for (const GPrintedCell& c : PrintedBubbles(card))
        out.push_back({c.X, c.Y, PrintKind::Bubble});
    return out;
}

namespace {

// At most about `most` printed cells for a quick look: the flag and the
// detection lines' cells first (few, and they tell one lane from the next
// where rows of bubbles repeat), the bubbles spread over the rest.
std::vector<Printed> Subset(const std::vector<Printed>& all, std::size_t most)
{
    std::vector<Printed> solid, bubbles;
    for (const Printed& it : all)
        (it.Kind == PrintKind::Bubble ? bubbles : solid).push_back(it);
    std::vector<Printed> out = Spread(solid, std::max<std::size_t>(most / 2, 1));
    const std::vector<Printed> rest = Spread(bubbles, most > out.size() ? most - out.size() : 1);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

} // namespace

namespace {

// The longest detection line's ink along the line. Its row leaves the
// track square to it on a flat card and up to a few degrees off square on
// one in perspective; of the paths from the line's timing mark within
// that range, the one with the most solid ink on it follows the line.
void SampleLongLine(const InkSampler& sampler, const GCardMap& track, const std::vector<Printed>& items, double step,
    Profiles* p)
{
    int x = 0, low = 0, high = -1;
    for (const Printed& it : items)
        if (it.Kind == PrintKind::Line && it.LowEnd)
            for (const Printed& end : items)
                if (end.Kind == PrintKind::Line && end.HighEnd && end.X == it.X && end.Y - it.Y > high - low) {
                    x = it.X;
                    low = it.Y;
                    high = end.Y;
                }
    if (high - low + 1 < LongLineLanes)
        return;
    constexpr int angles = 33, sub = 2;
    constexpr double widest = 4 * CV_PI / 180; // either way of square
    const int samples = p->V * sub;
    cv::Mat mx(angles * 2, samples, CV_32F), my(angles * 2, samples, CV_32F);
    for (int a = 0; a < angles; ++a) {
        const double t = widest * (2.0 * a / (angles - 1) - 1);
        const cv::Point2d dir(track.Across.x * std::cos(t) - track.Across.y * std::sin(t),
            track.Across.x * std::sin(t) + track.Across.y * std::cos(t));
        for (int j = 0; j < 2; ++j) {
            const cv::Point2d start = track.TrackPoint(x + (j - 0.5) * 0.2) + dir * (step * (0.5 / sub - 0.5));
            float* px = mx.ptr<float>(a * 2 + j);
            float* py = my.ptr<float>(a * 2 + j);
            for (int v = 0; v < samples; ++v) {
                px[v] = static_cast<float>(start.x + dir.x * v * step / sub);
                py[v] = static_cast<float>(start.y + dir.y * v * step / sub);
            }
        }
    }
    cv::Mat ink;
    cv::resize(sampler.Ink(mx, my), ink, cv::Size(p->V, angles), 0, 0, cv::INTER_AREA);
    int best = 0, bestSolid = -1;
    for (int a = 0; a < angles; ++a) {
        const float* row = ink.ptr<float>(a);
        const int solid = static_cast<int>(std::count_if(row, row + p->V, [](float v) { return v >= 0.5f; }));
        if (solid > bestSolid) {
            bestSolid = solid;
            best = a;
        }
    }
    const float* row = ink.ptr<float>(best);
    p->LineInk.assign(row, row + p->V);
    p->LineLow = low;
    p->LineHigh = high;
}

} // namespace

Profiles AcrossProfiles(const InkSampler& sampler, const cv::Size& size, const GCardMap& track,
    const std::vector<Printed>& items, int length, double step)
{
    Profiles p;
    p.RowOf.assign(static_cast<std::size_t>(length) + 2, -1);
    std::vector<int> rows;
    for (const Printed& it : items)
        if (p.RowOf[it.X] < 0) {
            p.RowOf[it.X] = static_cast<int>(rows.size());
            rows.push_back(it.X);
        }
    // As far as the image reaches into the card.
    double reach = 0;
    const cv::Point2d base = track.TrackPoint((1 + length) / 2.0);
    for (cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width, 0), cv::Point2d(0, size.height),
             cv::Point2d(size.width, size.height)})
        reach = std::max(reach, (corner - base).dot(track.Across));
    p.V = std::clamp(static_cast<int>(reach / step), 1, 8000);
    // Two lines through the middle of each row, each sampled twice per step
    // so that a thin outline is never stepped over.
    constexpr int k = 2, sub = 2;
    const int n = static_cast<int>(rows.size());
    cv::Mat mx(n * k, p.V * sub, CV_32F), my(n * k, p.V * sub, CV_32F);
    for (int r = 0; r < n; ++r)
        for (int j = 0; j < k; ++j) {
            const cv::Point2d start = track.TrackPoint(rows[r] + (j - (k - 1) / 2.0) * 0.2)
                + track.Across * (step * (0.5 / sub - 0.5));
            float* px = mx.ptr<float>(r * k + j);
            float* py = my.ptr<float>(r * k + j);
            for (int v = 0; v < p.V * sub; ++v) {
                px[v] = static_cast<float>(start.x + track.Across.x * v * step / sub);
                py[v] = static_cast<float>(start.y + track.Across.y * v * step / sub);
            }
        }
    cv::resize(sampler.Ink(mx, my), p.Ink, cv::Size(p.V, n), 0, 0, cv::INTER_AREA);
    cv::integral(p.Ink, p.Sums, CV_64F);
    SampleLongLine(sampler, track, items, step, &p);
    return p;
}

namespace {

// How well lanes at offset o and pitch p sit on the print: every printed
// cell should hold ink in its middle and none on its borders with the
// neighbouring lanes (a detection line runs on through its inner borders).
// Every printed cell counts alike, its ink measured against what its kind
// of print holds, so that one misplaced object cannot outweigh the rest.
constexpr double BubbleMiddle = 0.15, SolidMiddle = 0.5, BorderInk = 0.15;

double LaneScore(const Profiles& prof, const std::vector<Printed>& items, double o, double p)
{
    double sum = 0;
    const double edge = std::min(0.5, 0.05 * p);
    for (const Printed& it : items) {
        const int line = prof.RowOf[it.X];
        const double c = o + it.Y * p;
        const double lo = std::min(prof.Mean(line, c - 0.5 * p - edge, c - 0.5 * p + edge) / BorderInk, 2.0);
        const double hi = std::min(prof.Mean(line, c + 0.5 * p - edge, c + 0.5 * p + edge) / BorderInk, 2.0);
        switch (it.Kind) {
        case PrintKind::Bubble:
            sum += std::min(prof.Mean(line, c - 0.35 * p, c + 0.35 * p) / BubbleMiddle, 2.0) - std::max(lo, hi);
            break;
        case PrintKind::Flag:
            sum += std::min(prof.Mean(line, c - 0.3 * p, c + 0.3 * p) / SolidMiddle, 2.0) - std::max(lo, hi);
            break;
        case PrintKind::Line:
            sum += std::min(prof.Mean(line, c - 0.3 * p, c + 0.3 * p) / SolidMiddle, 2.0) - (it.LowEnd ? lo : 0)
                - (it.HighEnd ? hi : 0);
            break;
        }
    }
    return items.empty() ? 0 : sum / items.size();
}

// Around `at` in ever finer steps, the offset searched at lane `mid` so
// that offset and pitch stay independent.
LaneFit Refine(const Profiles& prof, double mid, LaneFit at, const std::vector<Printed>& cells, double dp, double dc, int rounds)
{
    at.Score = LaneScore(prof, cells, at.Offset, at.Pitch);
    for (int round = 0; round < rounds; ++round, dp /= 2, dc /= 2) {
        const LaneFit centre = at;
        const double cMid = centre.Offset + mid * centre.Pitch;
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j) {
                const double p = centre.Pitch + i * dp;
                const double o = cMid + j * dc - mid * p;
                const double sc = LaneScore(prof, cells, o, p);
                if (sc > at.Score)
                    at = {o, p, sc};
            }
    }
    return at;
}

// The printed cells of each third of the track that holds print (a few of
// each); none when fewer than two thirds hold enough print to fit lanes to.
std::vector<std::vector<Printed>> Thirds(const std::vector<Printed>& all)
{
    int xLo = 1 << 30, xHi = -(1 << 30);
    for (const Printed& it : all) {
        xLo = std::min(xLo, it.X);
        xHi = std::max(xHi, it.X);
    }
    std::vector<std::vector<Printed>> parts(3), kept;
    for (const Printed& it : all)
        parts[std::min<std::size_t>(2, static_cast<std::size_t>(3.0 * (it.X - xLo) / (xHi - xLo + 1)))].push_back(it);
    for (auto& part : parts)
        if (part.size() >= 6)
            kept.push_back(Subset(part, 24));
    return kept.size() >= 2 ? kept : std::vector<std::vector<Printed>>();
}

// Lanes fitted to the print of a stretch of the track alone.

// How well lanes near `at` sit on each third alone, each third's lanes let
// spread a little on their own: the mean score, and each third's lanes.
double OnThirds(const Profiles& prof, const std::vector<std::vector<Printed>>& thirds, const LaneFit& at, int rounds,
    std::vector<SectionFit>* fits)
{
    double sum = 0, weight = 0;
    for (const auto& part : thirds) {
        int yMin = 1 << 30, yMax = -(1 << 30);
        SectionFit f;
        for (const Printed& it : part) {
            f.X += it.X;
            yMin = std::min(yMin, it.Y);
            yMax = std::max(yMax, it.Y);
        }
        f.X /= static_cast<double>(part.size());
        f.Fit = Refine(prof, (yMin + yMax) / 2.0, at, part, 0.02 * rounds * at.Pitch, 0.15 * rounds * at.Pitch, rounds);
        f.Items = part;
        sum += f.Fit.Score * part.size();
        weight += part.size();
        if (fits)
            fits->push_back(std::move(f));
    }
    return weight > 0 ? sum / weight : -1e9;
}

} // namespace

// The thirds' own lanes near `at`, each with how much worse the lanes one
// lane either way sit on its print.
std::vector<SectionFit> Sections(const Profiles& prof, const std::vector<Printed>& all, const LaneFit& at)
{
    std::vector<SectionFit> out;
    OnThirds(prof, Thirds(all), at, 2, &out);
    for (SectionFit& f : out) {
        const LaneFit& t = f.Fit;
        f.Fit.Margin = t.Score - std::max(LaneScore(prof, f.Items, t.Offset - t.Pitch, t.Pitch),
                                     LaneScore(prof, f.Items, t.Offset + t.Pitch, t.Pitch));
    }
    return out;
}

namespace {

// The lanes the printed cells lie in, lowest first.
struct LaneSpan {
    int Min = 1 << 30, Max = -(1 << 30);
    double Mid() const { return (Min + Max) / 2.0; }
    int Count() const { return Max - Min + 1; }
};

LaneSpan SpanOf(const std::vector<Printed>& items)
{
    LaneSpan span;
    for (const Printed& it : items) {
        span.Min = std::min(span.Min, it.Y);
        span.Max = std::max(span.Max, it.Y);
    }
    return span;
}

// Coarse: per lane, the ink around every point of the profile, summed over
// that lane's printed cells (each measured against its kind's ink); then
// per pitch, the best few offsets well apart from one another (print one
// lane further on may score nearly as well as the right lanes), and of
// them the best 256.
std::vector<LaneFit> CoarseLanes(const Profiles& prof, const std::vector<Printed>& items, const LaneSpan& span,
    double rowPitch, double pStep)
{
    const int lanes = span.Count();
    cv::Mat near;
    const int half = std::max(1, static_cast<int>(0.3 * rowPitch));
    cv::blur(prof.Ink, near, cv::Size(2 * half + 1, 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    cv::Mat perLane = cv::Mat::zeros(lanes, prof.V, CV_32F);
    std::vector<char> laneUsed(lanes, 0);
    for (const Printed& it : items) {
        const float w = static_cast<float>(it.Kind == PrintKind::Bubble ? 1 / BubbleMiddle : 1 / SolidMiddle);
        cv::scaleAdd(near.row(prof.RowOf[it.X]), w, perLane.row(it.Y - span.Min), perLane.row(it.Y - span.Min));
        laneUsed[it.Y - span.Min] = 1;
    }
    std::vector<int> usedLanes;
    for (int i = 0; i < lanes; ++i)
        if (laneUsed[i])
            usedLanes.push_back(i + span.Min);
    std::vector<LaneFit> coarse;
    for (double p = 0.4 * rowPitch; p <= 2.5 * rowPitch; p += pStep) {
        std::array<LaneFit, 3> kept;
        // Every second sample is enough: each lane's ink is spread over a
        // good part of a row pitch.
        for (double o = 0.3 * p; o <= 3 * p; o += 2) {
            if (o + span.Max * p >= prof.V - 1)
                break;
            double s = 0;
            for (int y : usedLanes)
                s += perLane.at<float>(y - span.Min, static_cast<int>(o + y * p + 0.5));
            // Replaces a kept offset near it, else the weakest one.
            std::size_t slot = kept.size();
            for (std::size_t i = 0; i < kept.size(); ++i)
                if (kept[i].Pitch > 0 && std::abs(kept[i].Offset - o) < 0.3 * p)
                    slot = i;
            if (slot == kept.size())
                slot = static_cast<std::size_t>(std::min_element(kept.begin(), kept.end(),
                    [](const LaneFit& a, const LaneFit& b) { return a.Score < b.Score; }) - kept.begin());
            if (s > kept[slot].Score)
                kept[slot] = {o, p, s};
        }
        for (const LaneFit& f : kept)
            if (f.Pitch > 0)
                coarse.push_back(f);
    }
    const std::size_t top = std::min<std::size_t>(coarse.size(), 256);
    std::partial_sort(coarse.begin(), coarse.begin() + static_cast<std::ptrdiff_t>(top), coarse.end(),
        [](const LaneFit& a, const LaneFit& b) { return a.Score > b.Score; });
    coarse.resize(top);
    return coarse;
}

// The best few of the coarse lanes that are not near one another.
std::vector<LaneFit> StartsApart(const std::vector<LaneFit>& coarse, int laneMin, double pStep)
{
    std::vector<LaneFit> starts;
    for (const LaneFit& f : coarse) {
        bool apart = true;
        for (const LaneFit& s : starts)
            if (std::abs(s.Pitch - f.Pitch) < 3 * pStep
                && std::abs(s.Offset + laneMin * s.Pitch - f.Offset - laneMin * f.Pitch) < 0.3 * f.Pitch)
                apart = false;
        if (apart)
            starts.push_back(f);
        if (starts.size() >= 8)
            break;
    }
    return starts;
}

// Print does not fill its cells, so a range of lanes may sit on it equally
// well (a detection line's ends leave the most room). The lanes taken are
// the middle of that range, not whichever end the search met.
LaneFit MiddleOfEqualFits(const Profiles& prof, const std::vector<Printed>& all, double mid, LaneFit best)
{
    const double cBest = best.Offset + mid * best.Pitch;
    double sumC = 0, sumP = 0, count = 0;
    const std::vector<Printed> some = Subset(all, 80);
    const double good = LaneScore(prof, some, best.Offset, best.Pitch) - 0.01;
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) {
            const double p = best.Pitch * (1 + i * 0.01);
            const double c = cBest + j * 0.08 * best.Pitch;
            if (LaneScore(prof, some, c - mid * p, p) >= good) {
                sumC += c;
                sumP += p;
                ++count;
            }
        }
    if (count > 0) {
        best.Pitch = sumP / count;
        best.Offset = sumC / count - mid * best.Pitch;
    }
    return best;
}

// Whether pitch `p` gives the long line its length: its longest run of
// solid ink, gaps shorter than most of a lane bridged (a line printed as a
// dash per lane), spans its lanes less up to a third of a lane the printer
// leaves short at either end, and no more. A card in perspective makes the
// lanes at the line's row up to a few hundredths wider or narrower than
// those fitted to the whole card; lanes at a half or a third of the pitch,
// or twice it, make the line two or three times too long or half as long.
bool PitchFitsLine(const Profiles& prof, double p)
{
    if (prof.LineInk.empty() || p <= 0)
        return true;
    const int lanes = prof.LineHigh - prof.LineLow + 1;
    const double bridge = 0.7 * p;
    int longest = 0, runStart = -1, lastOn = -1;
    for (int v = 0; v < static_cast<int>(prof.LineInk.size()); ++v) {
        if (prof.LineInk[static_cast<std::size_t>(v)] < 0.5f)
            continue;
        if (lastOn < 0 || v - lastOn > bridge)
            runStart = v;
        lastOn = v;
        longest = std::max(longest, v - runStart + 1);
    }
    const double length = longest / p;
    return length >= 0.96 * lanes - 0.6 && length <= 1.04 * lanes + 0.3;
}

// Of `fits`, those of a pitch that gives the long line its length; all of
// them when none does (a line under pencil or printed faint is no reason
// to fail). Which lane is which the line does not judge.
std::vector<LaneFit> OnTheLine(const Profiles& prof, const std::vector<LaneFit>& fits)
{
    std::vector<LaneFit> kept;
    for (const LaneFit& f : fits)
        if (PitchFitsLine(prof, f.Pitch))
            kept.push_back(f);
    return kept.empty() ? fits : kept;
}

} // namespace

LaneFit FitLanes(const Profiles& prof, const std::vector<Printed>& all, double rowPitch)
{
    const std::vector<Printed> items = Subset(all, 400);
    const LaneSpan span = SpanOf(items);
    const double pStep = 1.0 / std::max(1, span.Count() - 1);
    const std::vector<LaneFit> starts
        = StartsApart(OnTheLine(prof, CoarseLanes(prof, items, span, rowPitch, pStep)), span.Min, pStep);
    // Around each start in ever finer steps, the offset searched at the
    // middle of the printed lanes so that offset and pitch stay independent:
    // every start once on a few cells, the best two again, then the best
    // closely on many.
    const double mid = span.Mid();
    auto refine = [&](LaneFit at, const std::vector<Printed>& cells, double dp, double dc, int rounds) {
        return Refine(prof, mid, at, cells, dp, dc, rounds);
    };
    const std::vector<Printed> few = Subset(all, 64);
    std::vector<LaneFit> tried;
    for (const LaneFit& s : starts)
        tried.push_back(refine(s, few, pStep, 1.0, 1));
    tried = OnTheLine(prof, tried);
    std::sort(tried.begin(), tried.end(), [](const LaneFit& a, const LaneFit& b) { return a.Score > b.Score; });
    // On a card seen in perspective the lanes spread towards one end of the
    // track, and lanes that fit the whole track at once sit well on none of
    // it: every second lane of a dense field may then fit better than the
    // true lanes. The best of each of the few pitches tried (half or twice
    // the lane pitch are what a dense field confuses with it) is also tried
    // on each third of the track alone, let spread a little there, and the
    // one that sits best on the thirds wins.
    std::vector<LaneFit> pitches;
    for (const LaneFit& at : tried)
        if (pitches.size() < 3
            && std::none_of(pitches.begin(), pitches.end(), [&](const LaneFit& p) { return std::abs(p.Pitch - at.Pitch) < 0.1 * p.Pitch; }))
            pitches.push_back(at);
    const std::vector<std::vector<Printed>> thirds = pitches.size() > 1 ? Thirds(all) : std::vector<std::vector<Printed>>();
    LaneFit best;
    if (!thirds.empty()) {
        double bestThirds = -1e9;
        for (const LaneFit& at : pitches) {
            const double score = OnThirds(prof, thirds, at, 1, nullptr);
            if (score > bestThirds) {
                bestThirds = score;
                best = refine(at, few, pStep / 2, 0.5, 1);
            }
        }
    } else {
        for (std::size_t i = 0; i < tried.size() && i < 2; ++i) {
            const LaneFit at = refine(tried[i], few, pStep / 2, 0.5, 1);
            if (at.Score > best.Score)
                best = at;
        }
    }
    const std::vector<Printed> many = Subset(all, 160);
    best = MiddleOfEqualFits(prof, all, mid, refine(best, many, pStep / 4, 0.25, 4));
    // Where rows of bubbles repeat lane after lane, the lanes one lane
    // further on sit on print nearly as well; how much worse they do tells
    // whether the fit can be trusted.
    best.Score = LaneScore(prof, many, best.Offset, best.Pitch);
    best.Margin = best.Score - std::max(LaneScore(prof, many, best.Offset - best.Pitch, best.Pitch),
                                   LaneScore(prof, many, best.Offset + best.Pitch, best.Pitch));
    return best;
}

// The lanes fitted to the print nearest the track alone, where they differ
// from `map`'s; else an invalid map.
GCardMap NearLanes(const Profiles& prof, const std::vector<Printed>& items, const GCardMap& map, double step, double* margin)
{
    int yLo = 1 << 30, yHi = -(1 << 30);
    for (const Printed& it : items) {
        yLo = std::min(yLo, it.Y);
        yHi = std::max(yHi, it.Y);
    }
    std::vector<Printed> near;
    for (const Printed& it : items)
        if (it.Y <= yLo + std::max(5, (yHi - yLo) / 3))
            near.push_back(it);
    if (near.size() < 6 || near.size() == items.size() || prof.Ink.empty())
        return GCardMap();
    LaneFit n = FitLanes(prof, near, StepsPerRow);
    // Beside the track its own marks can pass for a lane of print: lanes
    // that put lane 0 nearer the track's centre line than half a lane (the
    // nearest the paper is followed with, Landmarks.cpp) took the marks for
    // lane 0 and are one lane short.
    if (n.Pitch > 0 && n.Offset < 0.45 * n.Pitch)
        n.Offset += n.Pitch;
    const double mid = (yLo + yHi) / 2.0, pitch = map.LanePitch / step, offset = map.LaneOffset / step;
    if (std::abs(n.Pitch - pitch) <= 0.03 * pitch && std::abs(n.Offset + mid * n.Pitch - offset - mid * pitch) <= 0.3 * pitch)
        return GCardMap();
    GCardMap out = map;
    out.HasPaper = false;
    out.LaneOffset = n.Offset * step;
    out.LanePitch = n.Pitch * step;
    *margin = n.Margin;
    return out;
}

} // namespace gcalib
