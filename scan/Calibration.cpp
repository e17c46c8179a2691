// Lining a format up with an image of its card: the timing track gives the
// rows, the print the format names gives the lanes.
//
// Which end of the track is row 1. A scan or photo is never a mirror image
// of the card, so once it is known on which side of the track the card lies
// the rows are fixed by turning alone: facing the card with the track at the
// bottom, rows count from left to right. The track runs along an edge of the
// image, so the card lies on the side of the track that faces the middle of
// the image.
#include "scan/Calibration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "model/Form.h"
#include "scan/CellLook.h"
#include "scan/Proof.h"

// --- The map ---

cv::Point2d GCardMap::TrackPoint(double x) const
{
    const int n = Length();
    if (n == 0)
        return cv::Point2d();
    if (n == 1)
        return Rows[0];
    const int i = std::clamp(static_cast<int>(std::floor(x)), 1, n - 1);
    const double t = x - i;
    return Rows[i - 1] + (Rows[i] - Rows[i - 1]) * t;
}

cv::Point2d GCardMap::ImagePoint(double x, double y) const
{
    return TrackPoint(x) + Across * (LaneOffset + y * LanePitch);
}

cv::Size2d GCardMap::CellSize(double x, double) const
{
    const cv::Point2d step = TrackPoint(x + 0.5) - TrackPoint(x - 0.5);
    return cv::Size2d(std::hypot(step.x, step.y), LanePitch);
}

GCardMap GCardMap::Scaled(double factor) const
{
    GCardMap out = *this;
    for (cv::Point2d& p : out.Rows)
        p = (p + cv::Point2d(0.5, 0.5)) * factor - cv::Point2d(0.5, 0.5);
    out.LaneOffset *= factor;
    out.LanePitch *= factor;
    return out;
}

std::string GFitReport::Summary() const
{
    if (!Usable)
        return "底图未对准：" + Reason;
    char buf[96];
    std::snprintf(buf, sizeof buf, "同步块 %d/%d，偏差 %.2f 格", MarksFound, Length, MeanResidual);
    std::string text = buf;
    if (Doubtful && !Reason.empty())
        text += "（" + Reason + "）";
    return text;
}

namespace {

// --- Finding the track ---

struct Blob {
    cv::Point2d C;
    double W = 0, H = 0, Area = 0;
    cv::Rect Box;
};

bool Alike(const Blob& a, const Blob& b)
{
    auto close = [](double u, double v) { return std::abs(u - v) <= 0.3 * std::max(u, v) + 1.5; };
    return close(a.W, b.W) && close(a.H, b.H) && b.Area < 1.8 * a.Area && a.Area < 1.8 * b.Area;
}

// Solid, roughly rectangular dark shapes: what a timing mark can be.
std::vector<Blob> SolidBlobs(const cv::Mat& binary)
{
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    std::vector<Blob> out;
    const int limit = std::min(binary.cols, binary.rows) / 6;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area < 6 || w < 2 || h < 2 || w > limit || h > limit || area < 0.6 * w * h)
            continue;
        Blob b;
        b.C = cv::Point2d(centroids.at<double>(i, 0), centroids.at<double>(i, 1));
        b.W = w;
        b.H = h;
        b.Area = area;
        b.Box = cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h);
        out.push_back(b);
    }
    return out;
}

class ChainFinder {
public:
    explicit ChainFinder(std::vector<Blob> blobs) : blobs_(std::move(blobs))
    {
        std::sort(blobs_.begin(), blobs_.end(), [](const Blob& a, const Blob& b) { return a.C.x < b.C.x; });
        for (const Blob& b : blobs_)
            xs_.push_back(b.C.x);
    }

    // The longest chain of alike, evenly spaced blobs in a straight row,
    // in the order they follow one another.
    std::vector<Blob> Longest()
    {
        const int n = static_cast<int>(blobs_.size());
        std::vector<int> seeds(n);
        std::iota(seeds.begin(), seeds.end(), 0);
        std::sort(seeds.begin(), seeds.end(), [&](int a, int b) { return blobs_[a].Area > blobs_[b].Area; });
        used_.assign(n, 0);
        std::vector<int> best;
        double bestArea = 0;
        for (int a : seeds) {
            if (used_[a])
                continue;
            const Blob& s = blobs_[a];
            const double reach = 4.5 * std::max(s.W, s.H);
            std::vector<std::pair<double, int>> near;
            ForRange(s.C.x - reach, s.C.x + reach, [&](int b) {
                const cv::Point2d d = blobs_[b].C - s.C;
                const double len = std::hypot(d.x, d.y);
                if (b == a || len > reach || len < 1 || !Alike(s, blobs_[b]))
                    return;
                // Tracks run along an edge of the image: within a few degrees of an axis.
                const double off = std::min(std::abs(d.x), std::abs(d.y)) / len;
                if (off < 0.14)
                    near.push_back({len, b});
            });
            std::sort(near.begin(), near.end());
            std::vector<int> mine;
            for (std::size_t k = 0; k < near.size() && k < 6; ++k) {
                std::vector<int> chain = Grow(a, near[k].second);
                if (chain.size() > mine.size())
                    mine = std::move(chain);
            }
            if (mine.size() < 3)
                continue;
            double area = 0;
            for (int i : mine) {
                used_[i] = 1;
                area += blobs_[i].Area;
            }
            area /= mine.size();
            if (mine.size() > best.size() || (mine.size() == best.size() && area > bestArea)) {
                best = mine;
                bestArea = area;
            }
        }
        std::vector<Blob> out;
        for (int i : best)
            out.push_back(blobs_[i]);
        return out;
    }

private:
    template <class Fn>
    void ForRange(double lo, double hi, Fn fn) const
    {
        auto from = std::lower_bound(xs_.begin(), xs_.end(), lo);
        for (auto it = from; it != xs_.end() && *it <= hi; ++it)
            fn(static_cast<int>(it - xs_.begin()));
    }

    int Nearest(cv::Point2d at, double tol, const Blob& like, const std::vector<int>& chain) const
    {
        int found = -1;
        double bestD = tol;
        ForRange(at.x - tol, at.x + tol, [&](int c) {
            const double d = std::hypot(blobs_[c].C.x - at.x, blobs_[c].C.y - at.y);
            if (d <= bestD && !used_[c] && Alike(like, blobs_[c])
                && std::find(chain.end() - std::min<std::size_t>(chain.size(), 3), chain.end(), c) == chain.end()) {
                bestD = d;
                found = c;
            }
        });
        return found;
    }

    std::vector<int> Grow(int a, int b) const
    {
        const Blob& like = blobs_[a];
        const cv::Point2d first = blobs_[b].C - like.C;
        const double pitch = std::hypot(first.x, first.y);
        std::vector<int> ahead{a, b};
        for (cv::Point2d step = first;;) {
            const int last = ahead.back();
            const int c = Nearest(blobs_[last].C + step, 0.25 * pitch, like, ahead);
            if (c < 0)
                break;
            step = blobs_[c].C - blobs_[last].C;
            ahead.push_back(c);
        }
        std::vector<int> behind{b, a};
        for (cv::Point2d step = -first;;) {
            const int last = behind.back();
            const int c = Nearest(blobs_[last].C + step, 0.25 * pitch, like, behind);
            if (c < 0 || std::find(ahead.begin(), ahead.end(), c) != ahead.end())
                break;
            step = blobs_[c].C - blobs_[last].C;
            behind.push_back(c);
        }
        std::vector<int> chain(behind.rbegin(), behind.rend() - 2);
        chain.insert(chain.end(), ahead.begin(), ahead.end());
        return chain;
    }

    std::vector<Blob> blobs_;
    std::vector<double> xs_;
    mutable std::vector<char> used_;
};

// How wide, in pixels, a dark-to-light edge is spread in `ink` within `roi`:
// the contrast over the steepest slope. A sharp scan gives one or two pixels.
double EdgeWidth(const cv::Mat& ink, const cv::Rect& roi)
{
    const cv::Rect r = roi & cv::Rect(0, 0, ink.cols, ink.rows);
    if (r.width < 3 || r.height < 3)
        return 0;
    cv::Mat part = ink(r), gx, gy, mag;
    cv::Sobel(part, gx, CV_32F, 1, 0, 3, 1.0 / 8);
    cv::Sobel(part, gy, CV_32F, 0, 1, 3, 1.0 / 8);
    cv::magnitude(gx, gy, mag);
    cv::blur(mag, mag, cv::Size(3, 3));
    double inkMax = 0, slope = 0;
    cv::minMaxLoc(part, nullptr, &inkMax);
    cv::minMaxLoc(mag, nullptr, &slope);
    return slope > 0 ? inkMax / slope : 1e9;
}

// --- Fitting the lanes ---

enum class PrintKind { Bubble, Flag, Line };

struct Printed {
    int X = 0, Y = 0;
    PrintKind Kind = PrintKind::Bubble;
    bool LowEnd = false, HighEnd = false; // a detection line's end cells
};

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

    double Mean(int line, double from, double to) const
    {
        int a = std::clamp(static_cast<int>(std::lround(from)), 0, V);
        int b = std::clamp(static_cast<int>(std::lround(to)), 0, V);
        if (b <= a) {
            if (a >= V)
                return 0;
            b = a + 1;
        }
        const double* r0 = Sums.ptr<double>(line);
        const double* r1 = Sums.ptr<double>(line + 1);
        return (r1[b] - r0[b] - r1[a] + r0[a]) / (b - a);
    }
};

Profiles AcrossProfiles(const cv::Mat& ink, const GCardMap& track, const std::vector<Printed>& items, int length)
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
    for (cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(ink.cols, 0), cv::Point2d(0, ink.rows), cv::Point2d(ink.cols, ink.rows)})
        reach = std::max(reach, (corner - base).dot(track.Across));
    p.V = std::clamp(static_cast<int>(reach), 1, 6000);
    constexpr int k = 3;
    const int n = static_cast<int>(rows.size());
    cv::Mat mx(n * k, p.V, CV_32F), my(n * k, p.V, CV_32F);
    for (int r = 0; r < n; ++r)
        for (int j = 0; j < k; ++j) {
            const cv::Point2d start = track.TrackPoint(rows[r] + (j - (k - 1) / 2.0) * 0.15);
            float* px = mx.ptr<float>(r * k + j);
            float* py = my.ptr<float>(r * k + j);
            for (int v = 0; v < p.V; ++v) {
                px[v] = static_cast<float>(start.x + track.Across.x * v);
                py[v] = static_cast<float>(start.y + track.Across.y * v);
            }
        }
    cv::Mat samples;
    cv::remap(ink, samples, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    samples.convertTo(samples, CV_32F, 1.0 / 255);
    cv::resize(samples, p.Ink, cv::Size(p.V, n), 0, 0, cv::INTER_AREA);
    cv::integral(p.Ink, p.Sums, CV_64F);
    return p;
}

// How well lanes at offset o and pitch p sit on the print: every printed
// cell should hold ink in its middle and none on its borders with the
// neighbouring lanes (a detection line runs on through its inner borders).
// Every printed cell counts alike, its ink measured against what its kind
// of print holds, so that one misplaced object cannot outweigh the rest.
constexpr double BubbleMiddle = 0.15, SolidMiddle = 0.5, BorderInk = 0.15;

double LaneScore(const Profiles& prof, const std::vector<Printed>& items, double o, double p)
{
    double sum = 0;
    const double edge = std::max(1.0, 0.06 * p);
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

struct LaneFit {
    double Offset = 0, Pitch = 0, Score = -1e9;
};

// Offset and pitch of the lanes, searched over every pitch from well under
// to well over the row pitch: first coarsely on the ink near each printed
// cell's middle, then finely around the best few on the whole score.
LaneFit FitLanes(const Profiles& prof, const std::vector<Printed>& all, double rowPitch)
{
    const std::vector<Printed> items = Spread(all, 400);
    int yMin = 1 << 30, yMax = -(1 << 30);
    for (const Printed& it : items) {
        yMin = std::min(yMin, it.Y);
        yMax = std::max(yMax, it.Y);
    }
    // Coarse: per lane, the ink around every point of the profile, summed
    // over that lane's printed cells (each measured against its kind's ink).
    const int lanes = yMax - yMin + 1;
    cv::Mat near;
    const int half = std::max(1, static_cast<int>(0.3 * rowPitch));
    cv::blur(prof.Ink, near, cv::Size(2 * half + 1, 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    cv::Mat perLane = cv::Mat::zeros(lanes, prof.V, CV_32F);
    std::vector<char> laneUsed(lanes, 0);
    for (const Printed& it : items) {
        const float w = static_cast<float>(it.Kind == PrintKind::Bubble ? 1 / BubbleMiddle : 1 / SolidMiddle);
        cv::scaleAdd(near.row(prof.RowOf[it.X]), w, perLane.row(it.Y - yMin), perLane.row(it.Y - yMin));
        laneUsed[it.Y - yMin] = 1;
    }
    std::vector<int> usedLanes;
    for (int i = 0; i < lanes; ++i)
        if (laneUsed[i])
            usedLanes.push_back(i + yMin);
    const double pStep = 1.0 / std::max(1, lanes - 1);
    std::vector<LaneFit> coarse;
    for (double p = 0.4 * rowPitch; p <= 2.5 * rowPitch; p += pStep) {
        for (double o = 0.3 * p; o <= 3 * p; o += 1) {
            if (o + yMax * p >= prof.V - 1)
                break;
            double s = 0;
            for (int y : usedLanes)
                s += perLane.at<float>(y - yMin, static_cast<int>(o + y * p + 0.5));
            coarse.push_back({o, p, s});
        }
    }
    std::sort(coarse.begin(), coarse.end(), [](const LaneFit& a, const LaneFit& b) { return a.Score > b.Score; });
    // The best few that are not near one another.
    std::vector<LaneFit> starts;
    for (const LaneFit& f : coarse) {
        bool apart = true;
        for (const LaneFit& s : starts)
            if (std::abs(s.Pitch - f.Pitch) < 3 * pStep && std::abs(s.Offset + yMin * s.Pitch - f.Offset - yMin * f.Pitch) < 0.3 * f.Pitch)
                apart = false;
        if (apart)
            starts.push_back(f);
        if (starts.size() >= 8)
            break;
    }
    const std::vector<Printed> fine = Spread(all, 240);
    LaneFit best;
    for (const LaneFit& s : starts) {
        LaneFit at = s;
        at.Score = LaneScore(prof, fine, at.Offset, at.Pitch);
        // Around the start, in ever finer steps; the offset is searched at
        // the middle of the printed lanes so that the two stay independent.
        double dp = 1.5 * pStep, dc = 1.5;
        const double mid = (yMin + yMax) / 2.0;
        for (int round = 0; round < 4; ++round, dp /= 3, dc /= 3) {
            const LaneFit centre = at;
            const double cMid = centre.Offset + mid * centre.Pitch;
            for (int i = -3; i <= 3; ++i)
                for (int j = -3; j <= 3; ++j) {
                    const double p = centre.Pitch + i * dp / 3 * 2;
                    const double o = cMid + j * dc / 3 * 2 - mid * p;
                    const double sc = LaneScore(prof, fine, o, p);
                    if (sc > at.Score)
                        at = {o, p, sc};
                }
        }
        if (at.Score > best.Score)
            best = at;
    }
    return best;
}

GCalibration Refused(GCalibration cal, const std::string& reason)
{
    cal.Report.Usable = false;
    cal.Report.Doubtful = false;
    cal.Report.Reason = reason;
    return cal;
}

} // namespace

GCalibration Calibrate(const cv::Mat& grey, const GForm& card, const GManualFit* manual)
{
    GCalibration cal;
    cal.Report.Length = card.Length();
    if (grey.empty() || grey.type() != CV_8UC1)
        return Refused(cal, "没有可用的图像");
    if (card.Length() <= 0 || card.Width() <= 0)
        return Refused(cal, "格式没有卡片尺寸（L 命令）");
    const int length = card.Length();

    // Everything is found on a copy of at most about 1400 pixels a side:
    // enough for every mark and bubble, and quick.
    const double s = std::min(1.0, 1400.0 / std::max(grey.cols, grey.rows));
    cv::Mat work;
    if (s < 1)
        cv::resize(grey, work, cv::Size(), s, s, cv::INTER_AREA);
    else
        work = grey;
    const cv::Mat ink = InkImage(work);
    cv::Mat binary;
    cv::threshold(ink, binary, 110, 255, cv::THRESH_BINARY);
    const double inked = cv::countNonZero(binary) / static_cast<double>(binary.total());
    if (inked < 0.0003)
        return Refused(cal, "图像上没有印刷内容（空白页）");

    ChainFinder finder(SolidBlobs(binary));
    const std::vector<Blob> chain = finder.Longest();
    const int found = static_cast<int>(chain.size());
    cal.Report.MarksFound = found;
    if (found < 3) {
        if (EdgeWidth(ink, cv::Rect(0, 0, ink.cols, ink.rows)) > 0.006 * std::max(ink.cols, ink.rows))
            return Refused(cal, "图像太模糊");
        return Refused(cal, "图像上没有找到同步块");
    }

    // The track's line, and the side of it the card lies on.
    std::vector<cv::Point2f> centres;
    for (const Blob& b : chain)
        centres.emplace_back(static_cast<float>(b.C.x), static_cast<float>(b.C.y));
    cv::Vec4f line;
    cv::fitLine(centres, line, cv::DIST_HUBER, 0, 0.01, 0.01);
    const cv::Point2d dir(line[0], line[1]), onLine(line[2], line[3]);
    cv::Point2d across(-dir.y, dir.x);
    if ((cv::Point2d(work.cols / 2.0, work.rows / 2.0) - onLine).dot(across) < 0)
        across = -across;
    const cv::Point2d along(-across.y, across.x); // row 1 towards row Length
    std::vector<Blob> marks = chain;
    if ((marks.back().C - marks.front().C).dot(along) < 0)
        std::reverse(marks.begin(), marks.end());

    const double pitch = std::hypot(marks.back().C.x - marks.front().C.x, marks.back().C.y - marks.front().C.y) / (found - 1);
    double alongSize = 0, acrossSize = 0;
    cv::Rect trackBox = marks.front().Box;
    for (const Blob& b : marks) {
        const bool flat = std::abs(along.x) > std::abs(along.y);
        alongSize += flat ? b.W : b.H;
        acrossSize += flat ? b.H : b.W;
        trackBox |= b.Box;
    }
    alongSize /= found;
    acrossSize /= found;
    GTrack track;
    for (const Blob& b : marks)
        track.Centres.push_back((b.C + cv::Point2d(0.5, 0.5)) / s - cv::Point2d(0.5, 0.5));
    track.MarkSize = cv::Size2d(alongSize / s, acrossSize / s);
    track.Pitch = pitch / s;
    track.Across = across;
    cal.Track = track;

    const int pad = static_cast<int>(std::max(alongSize, acrossSize));
    trackBox -= cv::Point(pad, pad);
    trackBox += cv::Size(2 * pad, 2 * pad);
    if (EdgeWidth(ink, trackBox) > 0.4 * std::min(alongSize, acrossSize))
        return Refused(cal, "图像太模糊");

    // A track that reaches the image's edge was cut off there.
    auto atEdge = [&](const Blob& b) {
        const double m = 0.5 * pitch;
        return b.Box.x < m || b.Box.y < m || b.Box.x + b.Box.width > work.cols - m || b.Box.y + b.Box.height > work.rows - m;
    };
    GCardMap map;
    map.Across = across;
    const bool manualEnds = manual && manual->HasFirstMark && manual->HasLastMark;
    if (manualEnds) {
        // The user's two end marks fix the rows; between them evenly spaced.
        for (int x = 1; x <= length; ++x) {
            const double t = length == 1 ? 0 : (x - 1.0) / (length - 1);
            const cv::Point2d full = manual->FirstMark + (manual->LastMark - manual->FirstMark) * t;
            map.Rows.push_back((full + cv::Point2d(0.5, 0.5)) * s - cv::Point2d(0.5, 0.5));
        }
        const cv::Point2d d = manual->LastMark - manual->FirstMark;
        const double len = std::hypot(d.x, d.y);
        if (len > 0) {
            cv::Point2d a(d.y / len, -d.x / len); // the card lies to the left of row 1 -> Length
            map.Across = a;
        }
    } else if (found != length) {
        std::string reason = found < length
            ? "只找到 " + std::to_string(found) + " 个同步块，格式卡长 " + std::to_string(length)
            : "找到 " + std::to_string(found) + " 个同步块，格式卡长 " + std::to_string(length);
        if (found < length && (atEdge(marks.front()) || atEdge(marks.back())))
            reason += "（同步块在图像边缘被截断）";
        return Refused(cal, reason);
    } else {
        for (const Blob& b : marks)
            map.Rows.push_back(b.C);
    }

    // Lanes.
    const std::vector<Printed> items = PrintedCells(card);
    const double rowPitch = manualEnds && length > 1
        ? std::hypot(map.Rows.back().x - map.Rows.front().x, map.Rows.back().y - map.Rows.front().y) / (length - 1)
        : pitch;
    GFitReport& report = cal.Report;
    report.Usable = true;
    if (items.empty()) {
        map.LanePitch = rowPitch;
        map.LaneOffset = rowPitch;
        report.Doubtful = true;
        report.Reason = "格式上还没有格式标志、检测线或数块，路距暂取同步块间距";
    } else {
        const Profiles prof = AcrossProfiles(ink, map, items, length);
        const LaneFit fit = FitLanes(prof, items, rowPitch);
        map.LaneOffset = fit.Offset;
        map.LanePitch = fit.Pitch;
    }
    if (manual && manual->HasLane) {
        // The user's point on the centre line of lane Width sets the pitch;
        // lane 0 keeps its place relative to the pitch.
        const cv::Point2d lane = (manual->Lane + cv::Point2d(0.5, 0.5)) * s - cv::Point2d(0.5, 0.5);
        const double d = (lane - map.TrackPoint(1)).dot(map.Across);
        const double ratio = map.LanePitch > 0 ? map.LaneOffset / map.LanePitch : 1;
        if (d > 0) {
            map.LanePitch = d / (card.Width() + ratio);
            map.LaneOffset = ratio * map.LanePitch;
        }
    }
    if (!map.Valid())
        return Refused(cal, "无法确定路距");

    // How well the print sits in its cells: the ink's centre in each printed
    // cell against the cell's centre, for the cells that hold print at all.
    if (!items.empty()) {
        const std::vector<Printed> some = Spread(items, 600);
        std::vector<cv::Point> cells;
        for (const Printed& it : some)
            cells.emplace_back(it.X, it.Y);
        const std::vector<double> middle = CellsInk(ink, map, cells, 0.7);
        constexpr int n = 15;
        const int count = static_cast<int>(cells.size());
        cv::Mat mx(count * n, n, CV_32F), my(count * n, n, CV_32F);
        for (int c = 0; c < count; ++c)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const cv::Point2d pt = map.ImagePoint(cells[c].x + (i + 0.5) / n - 0.5, cells[c].y + (j + 0.5) / n - 0.5);
                    mx.at<float>(c * n + i, j) = static_cast<float>(pt.x);
                    my.at<float>(c * n + i, j) = static_cast<float>(pt.y);
                }
        cv::Mat patches;
        cv::remap(ink, patches, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        int matched = 0;
        double sum = 0, worst = 0;
        for (int c = 0; c < count; ++c) {
            const bool solid = some[c].Kind != PrintKind::Bubble;
            if (middle[c] < (solid ? 0.45 : 0.04))
                continue;
            ++matched;
            const cv::Moments m = cv::moments(patches.rowRange(c * n, c * n + n));
            if (m.m00 <= 0)
                continue;
            // Rows of the patch run along the track (x), columns across (y).
            const double dAlong = (m.m01 / m.m00 + 0.5) / n - 0.5;
            const double dAcross = (m.m10 / m.m00 + 0.5) / n - 0.5;
            const double r = std::hypot(dAlong, solid && some[c].Kind == PrintKind::Line ? 0.0 : dAcross);
            sum += r;
            worst = std::max(worst, r);
        }
        report.MeanResidual = matched ? sum / matched : 0;
        report.MaxResidual = worst;
        const double share = count ? static_cast<double>(matched) / count : 0;
        if (share < 0.5)
            return Refused(cal, "图像上的印刷与格式对不上（只有 " + std::to_string(static_cast<int>(share * 100 + 0.5)) + "% 的印刷格有印刷）");
        if (share < 0.85 || report.MaxResidual > 0.3 || report.MeanResidual > 0.12) {
            report.Doubtful = true;
            char buf[160];
            std::snprintf(buf, sizeof buf, "%d%% 的印刷格对上了印刷，最大偏差 %.2f 格", static_cast<int>(share * 100 + 0.5), report.MaxResidual);
            report.Reason = buf;
        }
    }
    if (manual && (manualEnds || manual->HasLane) && !report.Doubtful)
        report.Reason.clear();
    report.MarksFound = found;
    cal.Map = map.Scaled(1 / s);
    return cal;
}

cv::Mat WarpToGrid(const cv::Mat& grey, const GCardMap& map, const GForm& card,
    double cellWidthPx, double cellHeightPx)
{
    const int width = card.Width(), length = card.Length();
    if (grey.empty() || !map.Valid() || width <= 0 || length <= 0 || cellWidthPx <= 0 || cellHeightPx <= 0)
        return cv::Mat();
    const int cols = static_cast<int>(std::lround((width + 3) * cellWidthPx));
    const int rows = static_cast<int>(std::lround((length + 1) * cellHeightPx));
    cv::Mat mx(rows, cols, CV_32F), my(rows, cols, CV_32F);
    for (int j = 0; j < rows; ++j) {
        // Grid row r holds card X = Length - r + 1; its middle is at (r + 0.5) cells.
        const double x = length + 1.5 - (j + 0.5) / cellHeightPx;
        const cv::Point2d base = map.TrackPoint(x) + map.Across * map.LaneOffset;
        float* px = mx.ptr<float>(j);
        float* py = my.ptr<float>(j);
        for (int i = 0; i < cols; ++i) {
            const double y = width + 1.5 - (i + 0.5) / cellWidthPx;
            const cv::Point2d p = base + map.Across * (y * map.LanePitch);
            px[i] = static_cast<float>(p.x);
            py[i] = static_cast<float>(p.y);
        }
    }
    cv::Mat out;
    cv::remap(grey, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}
