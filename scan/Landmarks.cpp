// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Following the paper: printed landmarks looked for near where the lanes
// put them, and a projective map of the paper fitted to them.
#include "scan/Landmarks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "scan/PaperFit.h"

namespace gcalib {

namespace {

// Bare cells around fields of bubbles looked at, at most.
constexpr std::size_t BubbleEdges = 48;

// A landmark at a printed cell, not yet looked for.
Landmark At(const Printed& item)
{
    Landmark m;
    m.Item = item;
    return m;
}

} // namespace

// The landmarks looked at: the flag, every detection line's end cells and a
// few of its middle ones (they tell where along the track the line lies),
// and bubbles spread over the card.
std::vector<Landmark> Landmarks(const std::vector<Printed>& items, std::size_t bubbles)
{
    std::vector<Printed> lines, rest;
    std::vector<Landmark> out;
    for (const Printed& it : items) {
        if (it.Kind == PrintKind::Flag || (it.Kind == PrintKind::Line && (it.LowEnd || it.HighEnd)))
            out.push_back(At(it));
        else if (it.Kind == PrintKind::Line)
            lines.push_back(it);
        else
            rest.push_back(it);
    }
    for (const Printed& it : Spread(lines, 12))
        out.push_back(At(it));
    for (const Printed& it : Spread(rest, bubbles))
        out.push_back(At(it));
    std::set<std::pair<int, int>> printed;
    for (const Printed& it : items)
        printed.insert({it.X, it.Y});
    for (const Printed& it : items)
        if (it.Kind == PrintKind::Line)
            for (int y : {it.LowEnd ? it.Y - 1 : -1, it.HighEnd ? it.Y + 1 : -1})
                if (y >= 0 && !printed.count({it.X, y})) {
                    Landmark past = At(it);
                    past.Item.Y = y;
                    past.Beyond = true;
                    out.push_back(past);
                }
    // The unprinted cells around the fields of bubbles. Bubbles repeat, so
    // a field's outlines fit as well one row or lane off as in place; only
    // its edges tell, where a map one cell off finds a bubble printed on
    // paper that should be bare.
    std::vector<Landmark> edges;
    std::set<std::pair<int, int>> taken;
    static const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const Printed& it : items)
        if (it.Kind == PrintKind::Bubble)
            for (const auto& d : around) {
                const std::pair<int, int> c{it.X + d[0], it.Y + d[1]};
                if (c.first < 1 || c.second < 0 || printed.count(c) || !taken.insert(c).second)
                    continue;
                Landmark past = At(it);
                past.Item.X = c.first;
                past.Item.Y = c.second;
                past.Beyond = true;
                edges.push_back(past);
            }
    for (const Landmark& m : Spread(edges, BubbleEdges))
        out.push_back(m);
    return out;
}

namespace {

// The window a landmark's print is looked for in: a cell and a fifth across,
// fading out over its outer third so that a neighbour's print at its edge
// hardly counts and the middle of the ink moves smoothly with the window.
constexpr int WindowSamples = 13;
constexpr double WindowHalf = 0.6;

double Taper(double d)
{
    d = std::abs(d);
    return d <= 0.4 ? 1.0 : std::max(0.0, (WindowHalf - d) / (WindowHalf - 0.4));
}

// A pencil fill puts this much more ink in the middle of a bubble than its
// print does (an option character, light or black); nothing printed should
// put this much in the middle of a bare cell.
constexpr double PencilCore = 0.3;

// Marks the bubble landmarks whose own middle or a neighbour's, along or
// across, is filled: pencil strokes run over the outline and out of the
// bubble, off its centre as often as not.
void MarkCovered(const InkSampler& sampler, const GCardMap& map, std::vector<Landmark>& marks)
{
    constexpr int k = 5;               // samples across a middle, each way
    constexpr int places = 5;          // the cell and its four neighbours
    static const int step[places][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i].Item.Kind == PrintKind::Bubble)
            which.push_back(i);
    if (which.empty())
        return;
    cv::Mat mx(static_cast<int>(which.size()) * places, k * k, CV_32F), my(mx.size(), CV_32F);
    for (std::size_t w = 0; w < which.size(); ++w) {
        const Landmark& m = marks[which[w]];
        for (int q = 0; q < places; ++q) {
            float* px = mx.ptr<float>(static_cast<int>(w) * places + q);
            float* py = my.ptr<float>(static_cast<int>(w) * places + q);
            const double x0 = m.Item.X + m.Shift.x + step[q][0], y0 = m.Item.Y + m.Shift.y + step[q][1];
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    const cv::Point2d p = map.ImagePoint(x0 + 0.4 * ((i + 0.5) / k - 0.5), y0 + 0.4 * ((j + 0.5) / k - 0.5));
                    px[i * k + j] = static_cast<float>(p.x);
                    py[i * k + j] = static_cast<float>(p.y);
                }
        }
    }
    const cv::Mat ink = sampler.Ink(mx, my);
    std::vector<double> core(ink.rows);
    std::vector<double> printed;
    for (int r = 0; r < ink.rows; ++r)
        core[static_cast<std::size_t>(r)] = cv::mean(ink.row(r))[0];
    for (std::size_t w = 0; w < which.size(); ++w)
        if (!marks[which[w]].Beyond)
            printed.push_back(core[w * places]);
    // Most bubbles are left empty: the median middle is the print's own,
    // dark where a printer sets the option characters in black.
    double print = 0;
    if (!printed.empty()) {
        std::nth_element(printed.begin(), printed.begin() + static_cast<long>(printed.size() / 2), printed.end());
        print = printed[printed.size() / 2];
    }
    const double filled = std::max(PencilCore, print + PencilCore);
    for (std::size_t w = 0; w < which.size(); ++w) {
        Landmark& m = marks[which[w]];
        bool covered = false;
        for (int q = 0; q < places && !covered; ++q)
            covered = core[w * places + static_cast<std::size_t>(q)] > filled;
        m.Covered = covered;
        m.Pencil = core[w * places] > PencilCore;
    }
}

// Where each landmark's print lies near where `map` puts it: `rounds` times
// the middle of the ink in its window, the window moved there each time.
void Locate(const InkSampler& sampler, const GCardMap& map, std::vector<Landmark>& marks, int rounds)
{
    constexpr int n = WindowSamples;
    const int count = static_cast<int>(marks.size());
    if (count == 0)
        return;
    MarkCovered(sampler, map, marks);
    std::array<double, n> at, weight;
    for (int i = 0; i < n; ++i) {
        at[static_cast<std::size_t>(i)] = ((i + 0.5) / n - 0.5) * 2 * WindowHalf;
        weight[static_cast<std::size_t>(i)] = Taper(at[static_cast<std::size_t>(i)]);
    }
    cv::Mat mx(count * n, n, CV_32F), my(count * n, n, CV_32F);
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < count; ++c) {
            const Landmark& m = marks[static_cast<std::size_t>(c)];
            // Within a cell the map is as good as straight: the window is
            // laid out from its middle and the steps to the next row and lane.
            const double x0 = m.Item.X + m.Shift.x, y0 = m.Item.Y + m.Shift.y;
            const cv::Point2d o = map.ImagePoint(x0, y0);
            const cv::Point2d dx = (map.ImagePoint(x0 + 0.5, y0) - map.ImagePoint(x0 - 0.5, y0));
            const cv::Point2d dy = (map.ImagePoint(x0, y0 + 0.5) - map.ImagePoint(x0, y0 - 0.5));
            for (int i = 0; i < n; ++i) {
                float* px = mx.ptr<float>(c * n + i);
                float* py = my.ptr<float>(c * n + i);
                const cv::Point2d row = o + dx * at[static_cast<std::size_t>(i)];
                for (int j = 0; j < n; ++j) {
                    const cv::Point2d p = row + dy * at[static_cast<std::size_t>(j)];
                    px[j] = static_cast<float>(p.x);
                    py[j] = static_cast<float>(p.y);
                }
            }
        }
        const cv::Mat ink = sampler.Ink(mx, my);
        for (int c = 0; c < count; ++c) {
            Landmark& m = marks[static_cast<std::size_t>(c)];
            const bool solid = m.Item.Kind != PrintKind::Bubble;
            // The middle of the print: 0.7 of the cell for a bubble (its
            // outline), half of it for solid print.
            const double middle = solid ? 0.25 : 0.35;
            double sw = 0, sa = 0, sc = 0, mid = 0;
            int midCount = 0;
            for (int i = 0; i < n; ++i) {
                const float* row = ink.ptr<float>(c * n + i);
                for (int j = 0; j < n; ++j) {
                    const double v = row[j];
                    const double w = std::max(0.0, v - 0.1) * weight[static_cast<std::size_t>(i)] * weight[static_cast<std::size_t>(j)];
                    sw += w;
                    sa += w * at[static_cast<std::size_t>(i)];
                    sc += w * at[static_cast<std::size_t>(j)];
                    if (std::abs(at[static_cast<std::size_t>(i)]) <= middle && std::abs(at[static_cast<std::size_t>(j)]) <= middle) {
                        mid += v;
                        ++midCount;
                    }
                }
            }
            m.Middle = midCount ? mid / midCount : 0;
            if (m.Item.Kind == PrintKind::Bubble)
                m.Window = ink.rowRange(c * n, c * n + n).clone();
            m.Found = m.Middle >= (solid ? 0.45 : 0.04);
            if (!m.Found || sw <= 0 || m.Beyond || m.Covered)
                continue;
            m.Shift.x += sa / sw;
            if (!m.AlongOnly())
                m.Shift.y += sc / sw;
            // Never further than half a cell: beyond that lies the next cell's print.
            m.Shift.x = std::clamp(m.Shift.x, -0.5, 0.5);
            m.Shift.y = std::clamp(m.Shift.y, -0.5, 0.5);
        }
    }
}

// Nearest and furthest lanes the track's centre line may lie on. The format
// draws it on lane -1, but printers set it anywhere from about half a pitch
// to a pitch and a half further out or nearer in.
constexpr double TrackLaneNear = -0.5, TrackLaneFar = -2.5;

// How firmly the track is held on the format's lane -1: a track a whole
// lane from it costs as much as one landmark half a cell from its place.
constexpr double TrackLaneHold = 0.2;

double ClampTrackLane(double t)
{
    return std::isfinite(t) ? std::clamp(t, TrackLaneFar, TrackLaneNear) : -1;
}

// The lane `map` puts the track's centre line on.
double TrackLaneOf(const GCardMap& map)
{
    if (map.HasPaper)
        return map.TrackLane;
    return map.LanePitch > 0 ? ClampTrackLane(-map.LaneOffset / map.LanePitch) : -1;
}

// The projective map through the timing marks and the landmarks found, and
// the lane the track lies on under it. The format draws the track on lane
// -1, but a printer may set it a good part of a pitch further out or nearer
// in: were the marks held on lane -1, such a track would pull the lanes
// after it and tilt them more the further they lie from the track. So the
// track's lane is found with the map, the one on which marks and print
// agree best: the marks tell where each row lies along the track and that
// the track runs with the lanes, the print alone where the lanes lie.
bool FitPaper(const GCardMap& map, const std::vector<Landmark>& marks, double reach, cv::Matx33d* paper, double* trackLane)
{
    std::vector<GPaperPoint> points;
    const int length = map.Length();
    for (int x = 1; x <= length; ++x) {
        GPaperPoint p;
        p.Card = cv::Point2d(x, -1);
        p.Image = map.Rows[static_cast<std::size_t>(x - 1)];
        p.Cell = map.CellSize(x, TrackLaneOf(map)).width;
        points.push_back(p);
    }
    const std::size_t track = points.size();
    for (const Landmark& m : marks) {
        if (!m.Found || m.Beyond || m.Covered)
            continue;
        GPaperPoint p;
        p.Card = cv::Point2d(m.Item.X, m.Item.Y);
        p.Image = map.ImagePoint(m.Item.X + m.Shift.x, m.Item.Y + m.Shift.y);
        const cv::Size2d cell = map.CellSize(m.Item.X, m.Item.Y);
        p.Cell = std::sqrt(cell.width * cell.height);
        if (m.AlongOnly()) {
            const cv::Point2d d = map.ImagePoint(m.Item.X + 0.5, m.Item.Y) - map.ImagePoint(m.Item.X - 0.5, m.Item.Y);
            const double len = std::hypot(d.x, d.y);
            if (len <= 0)
                continue;
            p.Along = d / len;
            p.Cell = len;
        }
        points.push_back(p);
    }
    if (points.size() == track)
        return false;
    // The map through the points with the track on lane t, and how badly
    // the points sit on it; the weights as the last round left them.
    std::vector<GPaperPoint> work = points;
    auto at = [&](double t, cv::Matx33d* h) {
        for (std::size_t i = 0; i < track; ++i)
            work[i].Card.y = t;
        if (!SolvePaper(work, h))
            return 1e300;
        // Where the print across the lanes is too little to tell the
        // track's lane (a flag and a bubble or two near the track), the
        // format's lane -1 holds it; any print more decides.
        double cost = TrackLaneHold * (t + 1) * (t + 1);
        for (std::size_t i = 0; i < work.size(); ++i) {
            const double r = PaperResidual(*h, work[i]);
            cost += work[i].Weight * r * r;
        }
        return cost;
    };
    // The lane by golden section over the whole sane range at first; then,
    // as the weights settle, by the parabola through the cost a little
    // either side of the lane found, which is all but quadratic there.
    double t = TrackLaneFar, hi = TrackLaneNear;
    {
        constexpr double g = 0.6180339887498949;
        cv::Matx33d h;
        double a = hi - g * (hi - t), b = t + g * (hi - t);
        double fa = at(a, &h), fb = at(b, &h);
        for (int i = 0; i < 10; ++i) {
            if (fa <= fb) {
                hi = b;
                b = a;
                fb = fa;
                a = hi - g * (hi - t);
                fa = at(a, &h);
            } else {
                t = a;
                a = b;
                fa = fb;
                b = t + g * (hi - t);
                fb = at(b, &h);
            }
        }
        t = (t + hi) / 2;
    }
    cv::Matx33d h;
    if (at(t, &h) >= 1e300)
        return false;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            const double r = PaperResidual(h, work[i]) / reach;
            work[i].Weight = points[i].Weight * (r < 1 ? (1 - r * r) * (1 - r * r) : 0);
        }
        constexpr double d = 0.05;
        cv::Matx33d hn;
        const double c0 = at(t, &hn), cl = at(t - d, &hn), cr = at(t + d, &hn);
        const double bend = cl + cr - 2 * c0;
        const double step = bend > 0 ? std::clamp(d * (cl - cr) / (2 * bend), -0.1, 0.1) : (cl < cr ? -d : cr < cl ? d : 0);
        const double next = ClampTrackLane(t + step);
        if (at(next, &hn) >= 1e300)
            break;
        t = next;
        h = hn;
    }
    *paper = h;
    *trackLane = t;
    return true;
}

} // namespace

// The lanes of each stretch of the track, as a first map of the paper: the
// lanes spread towards one end of the track are followed from the start.
GCardMap SectionPaper(GCardMap map, const std::vector<SectionFit>& sections, double step)
{
    if (sections.size() < 2)
        return map;
    // The stretches' straight lanes say little about where the track lies
    // in lanes on a card in perspective: the marks start on the format's
    // lane -1, and the print moves them from there as the paper is followed.
    const double lane = -1;
    std::vector<GPaperPoint> points;
    for (int x = 1; x <= map.Length(); ++x) {
        GPaperPoint p;
        p.Card = cv::Point2d(x, lane);
        p.Image = map.Rows[static_cast<std::size_t>(x - 1)];
        points.push_back(p);
    }
    for (const SectionFit& f : sections) {
        int yLo = 1 << 30, yHi = -(1 << 30);
        for (const Printed& it : f.Items) {
            yLo = std::min(yLo, it.Y);
            yHi = std::max(yHi, it.Y);
        }
        for (int y : {yLo, yHi}) {
            GPaperPoint p;
            p.Card = cv::Point2d(f.X, y);
            p.Image = map.TrackPoint(f.X) + map.Across * ((f.Fit.Offset + y * f.Fit.Pitch) * step);
            p.Weight = static_cast<double>(map.Length()) / sections.size();
            points.push_back(p);
        }
    }
    cv::Matx33d paper;
    if (SolvePaper(points, &paper)) {
        map.Paper = paper;
        map.HasPaper = true;
        map.TrackLane = lane;
    }
    return map;
}

// The map followed out from the track over the landmarks, band by band.
GCardMap FollowPaper(const InkSampler& sampler, GCardMap map, std::vector<Landmark>& marks)
{
    if (marks.empty() || map.Length() < 2)
        return map;
    int yLo = 1 << 30, yHi = -(1 << 30);
    for (const Landmark& m : marks) {
        yLo = std::min(yLo, m.Item.Y);
        yHi = std::max(yHi, m.Item.Y);
    }
    const std::pair<double, int> stages[] = {{0.34, 1}, {0.67, 1}, {1.0, 2}};
    for (const auto& [share, rounds] : stages) {
        const double reach = yLo + share * (yHi - yLo) + 0.01;
        std::vector<Landmark> band;
        for (const Landmark& m : marks)
            if (m.Item.Y <= reach && !m.Beyond) {
                band.push_back(m);
                band.back().Shift = cv::Point2d();
            }
        Locate(sampler, map, band, rounds);
        cv::Matx33d paper;
        double lane = -1;
        if (!FitPaper(map, band, 0.6, &paper, &lane))
            continue;
        map.Paper = paper;
        map.HasPaper = true;
        map.TrackLane = lane;
    }
    return map;
}

std::vector<FieldRow> FieldRows(const std::vector<Printed>& items, std::size_t most)
{
    std::set<std::pair<int, int>> printed, bubble;
    for (const Printed& it : items) {
        printed.insert({it.X, it.Y});
        if (it.Kind == PrintKind::Bubble)
            bubble.insert({it.X, it.Y});
    }
    std::vector<FieldRow> rows;
    for (const auto& [x, y] : bubble) {
        if (bubble.count({x, y - 1}) || printed.count({x, y - 1}) || y - 1 < 0)
            continue; // not the first bubble of a run with a bare cell before it
        int hi = y;
        while (bubble.count({x, hi + 1}))
            ++hi;
        if (hi - y < 2 || printed.count({x, hi + 1}))
            continue;
        FieldRow r;
        r.X = x;
        r.Lo = y;
        r.Hi = hi;
        rows.push_back(r);
    }
    return Spread(rows, most);
}

FieldFit MeasureFields(const InkSampler& sampler, const GCardMap& map, std::vector<FieldRow> rows)
{
    MeasureFieldRows(sampler, map, rows);
    std::vector<double> worst, shift, period, middle;
    for (const FieldRow& r : rows) {
        if (!r.Measured)
            continue;
        const double spread = r.Period > 0 ? std::abs(r.Period - 1) * (r.Hi - r.Lo) / 2 : 0;
        worst.push_back(std::abs(r.Off) + spread);
        shift.push_back(r.Off);
        middle.push_back((r.Lo + r.Hi) / 2.0);
        if (r.Period > 0)
            period.push_back(r.Period);
    }
    FieldFit f;
    f.Rows = static_cast<int>(worst.size());
    if (f.Rows < 3)
        return f;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    f.Worst = median(worst);
    f.Shift = median(shift);
    f.Middle = median(middle);
    if (period.size() >= 3)
        f.Period = median(period);
    return f;
}

namespace {

// The lag, in samples, near `around` at which the profile best matches
// itself, to a fraction of a sample (the parabola through the best lag and
// its neighbours); -1 where no lag in reach matches.
double BestLag(const float* v, int n, double around, double reach)
{
    double mean = 0;
    for (int i = 0; i < n; ++i)
        mean += v[i];
    mean /= std::max(1, n);
    auto match = [&](int lag) {
        double sum = 0;
        for (int i = 0; i + lag < n; ++i)
            sum += (v[i] - mean) * (v[i + lag] - mean);
        return sum / std::max(1, n - lag);
    };
    const int first = std::max(1, static_cast<int>(std::floor(around - reach)));
    const int last = std::min(n - 2, static_cast<int>(std::ceil(around + reach)));
    int best = -1;
    double top = 0;
    for (int lag = first; lag <= last; ++lag) {
        const double m = match(lag);
        if (m > top) {
            top = m;
            best = lag;
        }
    }
    if (best <= first || best >= last)
        return -1;
    const double a = match(best - 1), c = match(best + 1), bend = a + c - 2 * top;
    return best + (bend < 0 ? 0.5 * (a - c) / bend : 0);
}

// The lanes' pitch along a row of `count` bubbles, in lanes of the map (1
// where the map spaces them right), from the row's profile `v` of `n`
// samples `step` lanes apart, from the first bubble's edge to the last's:
// the print repeats lane by lane, and the lag at which it matches itself
// best over half the row is as many pitches long. 0 where it cannot tell
// (under five bubbles, or no repeat found).
double RowPeriod(const float* v, int n, double step, int count)
{
    if (count < 5)
        return 0;
    const double one = BestLag(v, n, 1 / step, 0.12 / step);
    if (one <= 0)
        return 0;
    const int m = (count - 1) / 2;
    const double many = BestLag(v, n, m * one, 0.3 / step);
    return many > 0 ? many * step / m : one * step;
}

} // namespace

void MeasureFieldRows(const InkSampler& sampler, const GCardMap& map, std::vector<FieldRow>& rows)
{
    // The ink across the row, from the middle of the bare cell before its
    // first bubble to the middle of the one past its last, over the middle
    // of the row.
    constexpr double step = 0.04;
    constexpr int along = 5;
    for (FieldRow& r : rows) {
        r.Measured = false;
        const double from = r.Lo - 1.0, to = r.Hi + 1.0;
        const int n = static_cast<int>(std::lround((to - from) / step)) + 1;
        cv::Mat mx(along, n, CV_32F), my(along, n, CV_32F);
        for (int a = 0; a < along; ++a)
            for (int i = 0; i < n; ++i) {
                const cv::Point2d p = map.ImagePoint(r.X + 0.5 * ((a + 0.5) / along - 0.5), from + i * step);
                mx.at<float>(a, i) = static_cast<float>(p.x);
                my.at<float>(a, i) = static_cast<float>(p.y);
            }
        cv::Mat ink;
        cv::reduce(sampler.Ink(mx, my), ink, 0, cv::REDUCE_AVG);
        const float* v = ink.ptr<float>(0);
        auto at = [&](double y) { return std::clamp(static_cast<int>(std::lround((y - from) / step)), 0, n - 1); };
        // Each end bubble's outline, wherever within half a lane the map puts
        // it: its darkest ink (a pencil fill's where the bubble is filled).
        auto darkest = [&](int a, int b) {
            float m = 0;
            for (int i = std::min(a, b); i <= std::max(a, b); ++i)
                m = std::max(m, v[i]);
            return m;
        };
        const float lowInk = darkest(at(r.Lo - 1.0), at(r.Lo + 0.5)), highInk = darkest(at(r.Hi - 0.5), at(r.Hi + 1.0));
        if (lowInk < 0.1f || highInk < 0.1f)
            continue;
        // Where the ink first reaches half the outline's, from outside in.
        int lo = 0, hi = n - 1;
        while (lo < n && v[lo] < 0.5f * lowInk)
            ++lo;
        while (hi >= 0 && v[hi] < 0.5f * highInk)
            --hi;
        if (lo >= hi)
            continue;
        const double lowEdge = r.Lo - (from + lo * step), highEdge = from + hi * step - r.Hi;
        // Both edges a bubble's half width from its centre, give or take
        // the map's error: else print beside the row, or pencil run over.
        if (lowEdge < -0.1 || highEdge < -0.1 || lowEdge > 0.9 || highEdge > 0.9 || std::abs(lowEdge - highEdge) > 1.0)
            continue;
        r.Off = (highEdge - lowEdge) / 2;
        r.Measured = true;
        r.Period = RowPeriod(v + lo, hi - lo + 1, step, r.Hi - r.Lo + 1);
    }
}

namespace {

// The mean ink window of the printed bubbles found bare of pencil; empty
// when there are too few to tell.
cv::Mat BubbleLook(const std::vector<Landmark>& marks)
{
    cv::Mat sum;
    int count = 0;
    for (const Landmark& m : marks)
        if (m.Item.Kind == PrintKind::Bubble && !m.Beyond && !m.Covered && m.Found && !m.Window.empty()) {
            if (sum.empty())
                sum = cv::Mat::zeros(m.Window.size(), CV_32F);
            sum += m.Window;
            ++count;
        }
    if (count < 3)
        return cv::Mat();
    return sum / count;
}

// Whether a window holds a bubble's print: it rises and falls with the
// bubbles' own look (correlation over the window) with at least half
// their contrast. A neighbour's pencil reaching the window's edge, or the
// edge of a neighbour's outline, is dark in one place only and does not.
bool LooksPrinted(const cv::Mat& window, const cv::Mat& look)
{
    if (window.empty() || look.empty() || window.size() != look.size())
        return false;
    cv::Scalar lm, ls, wm, ws;
    cv::meanStdDev(look, lm, ls);
    cv::meanStdDev(window, wm, ws);
    if (ls[0] < 0.02 || ws[0] < 0.5 * ls[0])
        return false;
    const double r = cv::mean((window - wm[0]).mul(look - lm[0]))[0] / (ws[0] * ls[0]);
    return r >= 0.6;
}

} // namespace

// Three rounds measure a landmark up to nearly half a cell away, even
// between bubbles packed close; one is enough to see that none is more
// than a little away.
Fitness Assess(const InkSampler& sampler, const GCardMap& map, std::vector<Landmark> marks, int rounds)
{
    for (Landmark& m : marks)
        m.Shift = cv::Point2d();
    Locate(sampler, map, marks, rounds);
    Fitness f;
    double sum = 0;
    // What a printed bubble looks like on this sheet: the mean window of
    // the bubbles found and not under pencil, whatever their printer's shape.
    const cv::Mat look = BubbleLook(marks);
    for (const Landmark& m : marks) {
        if (m.Beyond && m.Item.Kind == PrintKind::Bubble) {
            // Pencil in the middle of a cell that should be bare: pupils
            // fill bubbles, and a neighbour's fill does not reach that far.
            // Else a bubble's print there.
            f.FieldRunsOn += m.Pencil || LooksPrinted(m.Window, look);
            continue;
        }
        if (m.Beyond) {
            f.RunsOn += m.Found;
            continue;
        }
        if (m.Covered)
            continue;
        ++f.Count;
        const bool solid = m.Item.Kind != PrintKind::Bubble;
        f.SolidCount += solid;
        f.SolidFound += solid && m.Found;
        if (!m.Found) {
            f.SolidMissing += m.Item.Kind == PrintKind::Flag || m.Item.LowEnd || m.Item.HighEnd;
            continue;
        }
        ++f.Found;
        const double r = m.AlongOnly() ? std::abs(m.Shift.x) : std::hypot(m.Shift.x, m.Shift.y);
        sum += r;
        f.Max = std::max(f.Max, r);
    }
    f.Mean = f.Found ? sum / f.Found : 0;
    return f;
}

} // namespace gcalib
