// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <set>

#include "model/Form.h"

#include "scan/CellLook.h"
#include "scan/PaperFit.h"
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

cv::Point2d GCardMap::PaperPoint(double x, double y) const
{
    return PaperApply(Paper, x, y);
}

cv::Point2d GCardMap::ImagePoint(double x, double y) const
{
    if (HasPaper)
        return PaperPoint(x, y) + TrackPoint(x) - PaperPoint(x, TrackLane);
    return TrackPoint(x) + Across * (LaneOffset + y * LanePitch);
}

cv::Size2d GCardMap::CellSize(double x, double y) const
{
    if (HasPaper) {
        const cv::Point2d along = ImagePoint(x + 0.5, y) - ImagePoint(x - 0.5, y);
        const cv::Point2d across = ImagePoint(x, y + 0.5) - ImagePoint(x, y - 0.5);
        return cv::Size2d(std::hypot(along.x, along.y), std::hypot(across.x, across.y));
    }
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
    // Pixel centres: p' = (p + 0.5) * factor - 0.5.
    const double shift = 0.5 * factor - 0.5;
    out.Paper = cv::Matx33d(factor, 0, shift, 0, factor, shift, 0, 0, 1) * Paper;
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

// Solid, roughly rectangular dark shapes: what a timing mark can be. Their
// outlines are traced (quicker than labelling every pixel); a shape with a
// hole, such as a bubble's outline, is no mark.
std::vector<Blob> SolidBlobs(const cv::Mat& binary)
{
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(binary.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    std::vector<Blob> out;
    const int limit = std::min(binary.cols, binary.rows) / 6;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] >= 0 || hierarchy[i][2] >= 0)
            continue;
        const cv::Rect box = cv::boundingRect(contours[i]);
        if (box.width < 2 || box.height < 2 || box.width > limit || box.height > limit || box.area() < 6)
            continue;
        // The outline runs through the outer pixels' centres: half the
        // outline's length and a pixel more make up the pixels it cuts off,
        // so that a mark a few pixels wide is judged by its pixels.
        const double inside = cv::contourArea(contours[i]);
        const double pixels = inside + cv::arcLength(contours[i], true) / 2 + 1;
        if (pixels < 0.6 * box.area())
            continue;
        const cv::Moments m = cv::moments(contours[i]);
        Blob b;
        b.C = m.m00 > 0 ? cv::Point2d(m.m10 / m.m00, m.m01 / m.m00)
                        : cv::Point2d(box.x + (box.width - 1) / 2.0, box.y + (box.height - 1) / 2.0);
        b.W = box.width;
        b.H = box.height;
        b.Area = pixels;
        b.Box = box;
        out.push_back(b);
    }
    return out;
}

class ChainFinder {
public:
    explicit ChainFinder(std::vector<Blob> blobs) : blobs_(std::move(blobs))
    {
        // The blobs filed by place in square bins, so that looking for the
        // next mark of a chain reads only the few bins around it.
        double right = 1, bottom = 1;
        for (const Blob& b : blobs_) {
            right = std::max(right, b.C.x);
            bottom = std::max(bottom, b.C.y);
        }
        cols_ = static_cast<int>(right / Bin) + 1;
        rows_ = static_cast<int>(bottom / Bin) + 1;
        bins_.assign(static_cast<std::size_t>(cols_) * rows_, {});
        for (std::size_t i = 0; i < blobs_.size(); ++i)
            bins_[BinOf(blobs_[i].C.x, cols_) + static_cast<std::size_t>(BinOf(blobs_[i].C.y, rows_)) * cols_]
                .push_back(static_cast<int>(i));
    }

    // The timing track: the longest chain of alike, evenly spaced blobs in
    // a straight row that has no other print beyond it, in the order the
    // marks follow one another. Filled answer bubbles look like marks too and
    // form chains of their own, along the track and across it; a blob may
    // belong to any number of chains, so that no chain of bubbles can take a
    // timing mark from the track. The track is the outermost row of print
    // along its edge: a chain of bubbles beside it has the track beyond it.
    std::vector<Blob> Longest(cv::Size image)
    {
        const int n = static_cast<int>(blobs_.size());
        std::vector<int> seeds(n);
        std::iota(seeds.begin(), seeds.end(), 0);
        std::sort(seeds.begin(), seeds.end(), [&](int a, int b) { return blobs_[a].Area > blobs_[b].Area; });
        // A blob already in a chain seeds no other: the chains through it are
        // still grown from their other members.
        std::vector<char> seeded(n, 0);
        std::vector<std::vector<int>> chains;
        for (int a : seeds) {
            if (seeded[a])
                continue;
            const Blob& s = blobs_[a];
            const double reach = 4.5 * std::max(s.W, s.H);
            std::vector<std::pair<double, int>> near;
            ForBox(s.C, reach, [&](int b) {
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
            for (int i : mine)
                seeded[i] = 1;
            chains.push_back(std::move(mine));
        }
        // The longest outermost chain; only where none is outermost (a
        // picture of something else) the longest of all. The chains are
        // looked at longest first (of equal ones the larger marks first), so
        // that only those that could win are measured against the print.
        std::vector<std::pair<double, std::size_t>> order;
        for (std::size_t k = 0; k < chains.size(); ++k) {
            double area = 0;
            for (int i : chains[k])
                area += blobs_[i].Area;
            const double mean = area / chains[k].size();
            order.push_back({chains[k].size() + mean / (1 + mean), k});
        }
        std::sort(order.begin(), order.end(), std::greater<>());
        std::vector<int> best;
        for (const auto& entry : order)
            if (Outermost(chains[entry.second], image)) {
                best = chains[entry.second];
                break;
            }
        if (best.empty() && !order.empty())
            best = chains[order.front().second];
        std::vector<Blob> out;
        for (int i : best)
            out.push_back(blobs_[i]);
        return out;
    }

private:
    static constexpr double Bin = 8;

    static int BinOf(double v, int count) { return std::clamp(static_cast<int>(v / Bin), 0, count - 1); }

    // Every blob whose centre may lie within `r` of `at` (a square around it).
    template <class Fn>
    void ForBox(cv::Point2d at, double r, Fn fn) const
    {
        if (at.x + r < 0 || at.y + r < 0 || at.x - r > cols_ * Bin || at.y - r > rows_ * Bin)
            return;
        const int x0 = BinOf(at.x - r, cols_), x1 = BinOf(at.x + r, cols_);
        const int y0 = BinOf(at.y - r, rows_), y1 = BinOf(at.y + r, rows_);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int i : bins_[static_cast<std::size_t>(y) * cols_ + x])
                    fn(i);
    }

    int Nearest(cv::Point2d at, double tol, const Blob& like, const std::vector<int>& chain) const
    {
        int found = -1;
        double bestD = tol;
        ForBox(at, tol, [&](int c) {
            const double d = std::hypot(blobs_[c].C.x - at.x, blobs_[c].C.y - at.y);
            if (d <= bestD && Alike(like, blobs_[c])
                && std::find(chain.end() - std::min<std::size_t>(chain.size(), 3), chain.end(), c) == chain.end()) {
                bestD = d;
                found = c;
            }
        });
        return found;
    }

    // Follows a chain on from its last blob by `step`. A mark or two may be
    // missing (covered, or run together with a pencil stroke beside it into
    // a shape unlike a mark): the places one and two steps further on are
    // looked at too, so that the track does not end there. A piece of a
    // mark or two beyond such a gap is not trusted and is left off.
    void Extend(std::vector<int>& chain, cv::Point2d step, double pitch, const Blob& like,
        const std::vector<int>* other) const
    {
        std::vector<std::size_t> gaps; // chain lengths where a gap was stepped over
        for (;;) {
            const int last = chain.back();
            int c = -1, k = 0;
            while (c < 0 && ++k <= 3)
                c = Nearest(blobs_[last].C + step * k, 0.25 * pitch, like, chain);
            if (c < 0 || (other && std::find(other->begin(), other->end(), c) != other->end()))
                break;
            if (k > 1)
                gaps.push_back(chain.size());
            step = (blobs_[c].C - blobs_[last].C) / k;
            chain.push_back(c);
        }
        while (!gaps.empty() && chain.size() - gaps.back() < 3) {
            chain.resize(gaps.back());
            gaps.pop_back();
        }
    }

    std::vector<int> Grow(int a, int b) const
    {
        const Blob& like = blobs_[a];
        const cv::Point2d first = blobs_[b].C - like.C;
        const double pitch = std::hypot(first.x, first.y);
        std::vector<int> ahead{a, b};
        Extend(ahead, first, pitch, like, nullptr);
        std::vector<int> behind{b, a};
        Extend(behind, -first, pitch, like, &ahead);
        std::vector<int> chain(behind.rbegin(), behind.rend() - 2);
        chain.insert(chain.end(), ahead.begin(), ahead.end());
        return chain;
    }

    // Whether no print of a mark's size lies beyond the chain, on the side
    // away from the middle of the image, alongside its length. A speck or a
    // stray stroke in the margin is allowed for, a row of marks is not.
    bool Outermost(const std::vector<int>& chain, cv::Size image) const
    {
        const Blob& first = blobs_[chain.front()];
        const Blob& last = blobs_[chain.back()];
        const cv::Point2d d = last.C - first.C;
        const double len = std::hypot(d.x, d.y);
        if (len < 1)
            return false;
        const cv::Point2d along = d / len;
        cv::Point2d out(-along.y, along.x);
        if ((cv::Point2d(image.width / 2.0, image.height / 2.0) - first.C).dot(out) > 0)
            out = -out;
        double area = 0, size = 0;
        for (int i : chain) {
            area += blobs_[i].Area;
            size += std::max(blobs_[i].W, blobs_[i].H);
        }
        area /= chain.size();
        size /= chain.size();
        const double pitch = len / (chain.size() - 1);
        int beyond = 0;
        for (const Blob& b : blobs_) {
            if (b.Area < 0.3 * area)
                continue;
            const cv::Point2d r = b.C - first.C;
            const double t = r.dot(along);
            if (t < -0.5 * pitch || t > len + 0.5 * pitch)
                continue;
            if (r.dot(out) > 0.6 * size)
                ++beyond;
        }
        return beyond <= std::max<int>(2, static_cast<int>(chain.size()) / 10);
    }

    std::vector<Blob> blobs_;
    std::vector<std::vector<int>> bins_;
    int cols_ = 1, rows_ = 1;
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

// The dark pixels of a mark's box on the full image: those at or below
// half way between its darkest and lightest pixel. A box is a few hundred
// pixels; they are counted in two passes over it.
struct MarkPixels {
    int Count = 0;
    double Contrast = 0;
    cv::Point2d Centre;   // within the box
    cv::Size2d Size;      // of the dark pixels' bounds
};

MarkPixels DarkPixels(const cv::Mat& part)
{
    MarkPixels out;
    int lo = 255, hi = 0;
    for (int y = 0; y < part.rows; ++y) {
        const uchar* row = part.ptr<uchar>(y);
        for (int x = 0; x < part.cols; ++x) {
            lo = std::min<int>(lo, row[x]);
            hi = std::max<int>(hi, row[x]);
        }
    }
    out.Contrast = hi - lo;
    const int limit = (lo + hi) / 2; // the pixel values are whole: v <= (lo + hi) / 2
    // Counted row by row without branches, so that the compiler can take
    // many pixels at a time; the columns that hold a dark pixel are kept.
    std::vector<uchar> columns(static_cast<std::size_t>(part.cols), 0);
    long long sx = 0, sy = 0;
    int y0 = part.rows, y1 = -1;
    for (int y = 0; y < part.rows; ++y) {
        const uchar* row = part.ptr<uchar>(y);
        int count = 0, xs = 0;
        for (int x = 0; x < part.cols; ++x) {
            const int dark = row[x] <= limit;
            count += dark;
            xs += dark * x;
            columns[static_cast<std::size_t>(x)] |= static_cast<uchar>(dark);
        }
        out.Count += count;
        sx += xs;
        sy += static_cast<long long>(count) * y;
        if (count > 0) {
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    int x0 = part.cols, x1 = -1;
    for (int x = 0; x < part.cols; ++x)
        if (columns[static_cast<std::size_t>(x)]) {
            x0 = std::min(x0, x);
            x1 = x;
        }
    if (out.Count > 0) {
        out.Centre = cv::Point2d(static_cast<double>(sx) / out.Count, static_cast<double>(sy) / out.Count);
        out.Size = cv::Size2d(x1 - x0 + 1, y1 - y0 + 1);
    }
    return out;
}

// A mark's centre from its solid part alone, looked for in a window around
// `at` on the full image: the middle of the run of columns, and of rows,
// dark over most of a mark's size (`size`, image x and y). A pencil stroke
// touching the mark is too thin to make a column or a row dark over most of
// it. False when no mark of about that size lies there.
bool SolidCentre(const cv::Mat& grey, cv::Point2d at, cv::Size2d size, cv::Point2d* centre)
{
    const cv::Rect win = cv::Rect(static_cast<int>(at.x - 0.8 * size.width), static_cast<int>(at.y - 0.8 * size.height),
                             static_cast<int>(1.6 * size.width) + 2, static_cast<int>(1.6 * size.height) + 2)
        & cv::Rect(0, 0, grey.cols, grey.rows);
    if (win.width < 3 || win.height < 3)
        return false;
    const cv::Mat part = grey(win);
    double lo = 0, hi = 0;
    cv::minMaxLoc(part, &lo, &hi);
    if (hi - lo < 40)
        return false;
    const int limit = static_cast<int>((lo + hi) / 2);
    std::vector<int> cols(static_cast<std::size_t>(win.width), 0), rows(static_cast<std::size_t>(win.height), 0);
    for (int y = 0; y < part.rows; ++y) {
        const uchar* row = part.ptr<uchar>(y);
        for (int x = 0; x < part.cols; ++x)
            if (row[x] <= limit) {
                ++cols[static_cast<std::size_t>(x)];
                ++rows[static_cast<std::size_t>(y)];
            }
    }
    // The run of entries at `need` or more nearest `mid`, about `len` long.
    auto run = [](const std::vector<int>& count, double need, double len, double mid, double* out) {
        double best = 1e9;
        for (std::size_t i = 0; i < count.size();) {
            if (count[i] < need) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j + 1 < count.size() && count[j + 1] >= need)
                ++j;
            const double m = (i + j) / 2.0, n = static_cast<double>(j - i + 1);
            if (n >= 0.6 * len && n <= 1.5 * len + 1 && std::abs(m - mid) < best) {
                best = std::abs(m - mid);
                *out = m;
            }
            i = j + 1;
        }
        return best < 1e9;
    };
    double cx = 0, cy = 0;
    if (!run(cols, 0.6 * size.height, size.width, at.x - win.x, &cx) || !run(rows, 0.6 * size.width, size.height, at.y - win.y, &cy))
        return false;
    *centre = cv::Point2d(win.x + cx, win.y + cy);
    return true;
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

// The ink across the track through the rows that hold print: one line per
// row, averaged over the middle of the row, one sample per pixel away from
// the track's centre line.
struct Profiles {
    std::vector<int> RowOf;   // card X -> line of Ink, -1 when not sampled
    cv::Mat Ink;              // CV_32F, 0..1
    cv::Mat Sums;             // integral of Ink, CV_64F
    int V = 0;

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

// The paper's brightness around every point of the image, kept on a small
// copy, and the ink of any points of the full image measured against it.
// Everything the fit looks at is sampled from the full image this way, so
// that no step but the decoding touches every pixel.
class InkSampler {
public:
    InkSampler(const cv::Mat& grey, const cv::Mat& small) : grey_(grey)
    {
        const double t = std::min(1.0, 160.0 / std::max(small.cols, small.rows));
        cv::resize(small, paper_, cv::Size(), t, t, cv::INTER_LINEAR);
        cv::dilate(paper_, paper_, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
        cv::blur(paper_, paper_, cv::Size(9, 9));
        cv::max(paper_, cv::Scalar(1), paper_);
        paperScale_ = cv::Size2d(static_cast<double>(paper_.cols) / grey.cols, static_cast<double>(paper_.rows) / grey.rows);
    }

    // Ink 0 (paper) .. 255 (black) of a small copy made from the full image.
    cv::Mat SmallInk(const cv::Mat& small) const
    {
        cv::Mat paper, ink;
        cv::resize(paper_, paper, small.size(), 0, 0, cv::INTER_LINEAR);
        cv::max(paper, small, paper);
        cv::divide(small, paper, ink, 255.0, CV_8U);
        cv::subtract(cv::Scalar(255), ink, ink);
        return ink;
    }

    // Ink, 0..1 (CV_32F, divided by the print's blackness), at the full
    // image's points (mx, my).
    cv::Mat Ink(const cv::Mat& mx, const cv::Mat& my) const
    {
        cv::Mat g, p, tx, ty;
        cv::remap(grey_, g, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
        mx.convertTo(tx, CV_32F, paperScale_.width, 0.5 * paperScale_.width - 0.5);
        my.convertTo(ty, CV_32F, paperScale_.height, 0.5 * paperScale_.height - 0.5);
        cv::remap(paper_, p, tx, ty, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Mat gf, pf, ink;
        g.convertTo(gf, CV_32F);
        p.convertTo(pf, CV_32F);
        cv::divide(gf, pf, ink);
        cv::subtract(cv::Scalar(1.0), ink, ink);
        cv::max(ink, cv::Scalar(0), ink);
        ink *= 1 / Black;
        return ink;
    }

    double Black = 1; // ink of the darkest print, 0..1

private:
    cv::Mat grey_, paper_;
    cv::Size2d paperScale_;
};

// The profiles sample the ink across the track in steps of a twelfth of the
// row pitch, whatever the resolution.
constexpr double StepsPerRow = 12;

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

struct LaneFit {
    double Offset = 0, Pitch = 0, Score = -1e9;
    double Margin = 0; // how much worse the lanes one lane either way fit
};

// Offset and pitch of the lanes, searched over every pitch from well under
// to well over the row pitch: first coarsely on the ink near each printed
// cell's middle, then finely around the best few on the whole score.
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
struct SectionFit {
    double X = 0;                // the mean row of its print
    LaneFit Fit;
    std::vector<Printed> Items;
};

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

LaneFit FitLanes(const Profiles& prof, const std::vector<Printed>& all, double rowPitch)
{
    const std::vector<Printed> items = Subset(all, 400);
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
    // Per pitch, the best few offsets well apart from one another: print one
    // lane further on may score nearly as well as the right lanes.
    std::vector<LaneFit> coarse;
    for (double p = 0.4 * rowPitch; p <= 2.5 * rowPitch; p += pStep) {
        std::array<LaneFit, 3> kept;
        // Every second sample is enough: each lane's ink is spread over a
        // good part of a row pitch.
        for (double o = 0.3 * p; o <= 3 * p; o += 2) {
            if (o + yMax * p >= prof.V - 1)
                break;
            double s = 0;
            for (int y : usedLanes)
                s += perLane.at<float>(y - yMin, static_cast<int>(o + y * p + 0.5));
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
    // Around each start in ever finer steps, the offset searched at the
    // middle of the printed lanes so that offset and pitch stay independent:
    // every start once on a few cells, the best two again, then the best
    // closely on many.
    const double mid = (yMin + yMax) / 2.0;
    auto refine = [&](LaneFit at, const std::vector<Printed>& cells, double dp, double dc, int rounds) {
        return Refine(prof, mid, at, cells, dp, dc, rounds);
    };
    const std::vector<Printed> few = Subset(all, 64);
    std::vector<LaneFit> tried;
    for (const LaneFit& s : starts)
        tried.push_back(refine(s, few, pStep, 1.0, 1));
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
    best = refine(best, many, pStep / 4, 0.25, 4);
    // Print does not fill its cells, so a range of lanes may sit on it
    // equally well (a detection line's ends leave the most room). The lanes
    // taken are the middle of that range, not whichever end the search met.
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
    // Where rows of bubbles repeat lane after lane, the lanes one lane
    // further on sit on print nearly as well; how much worse they do tells
    // whether the fit can be trusted.
    best.Score = LaneScore(prof, many, best.Offset, best.Pitch);
    best.Margin = best.Score - std::max(LaneScore(prof, many, best.Offset - best.Pitch, best.Pitch),
                                   LaneScore(prof, many, best.Offset + best.Pitch, best.Pitch));
    return best;
}

// --- Following the paper ---
//
// The lanes fitted so far are straight and evenly spaced, which a card seen
// in perspective is not. The printed landmarks are looked for near where the
// lanes put them, and a projective map of the paper fitted to them and to
// the timing marks; the landmarks nearest the track first, where straight
// lanes are nearly right even on a slanted card, then ever further out, each
// time from the map fitted so far.

// A printed landmark and where its print was found.
struct Landmark {
    Printed Item;
    cv::Point2d Shift;   // cells, along the track and across it, from where the map puts it
    double Middle = 0;   // ink in the middle of the print as found, 0..1
    bool Found = false;  // print of its kind near its place
    // The cell just past a detection line's end, where nothing is printed:
    // lanes one off, or lanes at half their pitch, find the line running on.
    bool Beyond = false;
    // A bubble filled in pencil, or next to one: the middle of the ink in
    // its window is the pupil's stroke, not the print, so it neither moves
    // the map nor judges it.
    bool Covered = false;
    bool Pencil = false; // its own middle filled
    cv::Mat Window;      // a bubble's ink as last sampled around it
    bool AlongOnly() const { return Item.Kind == PrintKind::Line; }
};

// Bare cells around fields of bubbles looked at, at most.
constexpr std::size_t BubbleEdges = 48;

// The landmarks looked at: the flag, every detection line's end cells and a
// few of its middle ones (they tell where along the track the line lies),
// and bubbles spread over the card.
std::vector<Landmark> Landmarks(const std::vector<Printed>& items, std::size_t bubbles)
{
    std::vector<Printed> lines, rest;
    std::vector<Landmark> out;
    for (const Printed& it : items) {
        if (it.Kind == PrintKind::Flag || (it.Kind == PrintKind::Line && (it.LowEnd || it.HighEnd)))
            out.push_back(Landmark{it, {}});
        else if (it.Kind == PrintKind::Line)
            lines.push_back(it);
        else
            rest.push_back(it);
    }
    for (const Printed& it : Spread(lines, 12))
        out.push_back(Landmark{it, {}});
    for (const Printed& it : Spread(rest, bubbles))
        out.push_back(Landmark{it, {}});
    std::set<std::pair<int, int>> printed;
    for (const Printed& it : items)
        printed.insert({it.X, it.Y});
    for (const Printed& it : items)
        if (it.Kind == PrintKind::Line)
            for (int y : {it.LowEnd ? it.Y - 1 : -1, it.HighEnd ? it.Y + 1 : -1})
                if (y >= 0 && !printed.count({it.X, y})) {
                    Landmark past{it, {}};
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
                Landmark past{it, {}};
                past.Item.X = c.first;
                past.Item.Y = c.second;
                past.Beyond = true;
                edges.push_back(past);
            }
    for (const Landmark& m : Spread(edges, BubbleEdges))
        out.push_back(m);
    return out;
}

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
    const LaneFit n = FitLanes(prof, near, StepsPerRow);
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

// How well the print sits on a map: each landmark looked for once more
// where the map puts it.
struct Fitness {
    int Count = 0, Found = 0;   // landmarks, and those whose print is there
    double Mean = 0, Max = 0;   // how far from their places those found lie, cells
    // The flag or a detection line's end not found, detection lines running
    // on past their ends: signs of lanes one off, but also of a sheet of
    // another format or a flag left unprinted, which the reading judges; so
    // they choose between maps but make no fit doubtful on their own.
    int SolidMissing = 0;
    int RunsOn = 0;
    // Bare cells beside a field of bubbles that show a bubble's print: a
    // field fitted a row or a lane off. Unlike the signs above, these make
    // a fit doubtful, since once the format is known its fields' edges are.
    int FieldRunsOn = 0;
    double Share() const { return Count ? static_cast<double>(Found) / Count : 0; }
    // For choosing between maps.
    double Score() const { return Share() - 2 * Mean - 0.2 * (SolidMissing + RunsOn + FieldRunsOn); }
};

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

// Three rounds measure a landmark up to nearly half a cell away, even
// between bubbles packed close; one is enough to see that none is more
// than a little away.
Fitness Assess(const InkSampler& sampler, const GCardMap& map, std::vector<Landmark> marks, int rounds = 3)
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

// The most a landmark may lie from where the map puts it, in cells, before
// the fit is doubtful: well inside the half cell beyond which a mark would
// be read in its neighbour. Between bubbles packed close a landmark half a
// cell away measures little more than a third of a cell (its neighbour's
// outline pulls the other way), so the limit stays below that.
constexpr double MaxLandmarkResidual = 0.3;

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

    // The marks are looked for on a small copy, a few pixels per mark: the
    // copy is sampled, not averaged, so that making it costs next to
    // nothing; the marks' centres are then measured on the full image.
    const int longSide = std::max(grey.cols, grey.rows);
    const int target = std::clamp(9 * length, 450, 1400);
    const int factor = std::max(1, (longSide + target - 1) / target);
    const double s = 1.0 / factor;
    cv::Mat small;
    if (factor > 1)
        cv::resize(grey, small, cv::Size((grey.cols + factor - 1) / factor, (grey.rows + factor - 1) / factor), 0, 0,
            cv::INTER_LINEAR);
    else
        small = grey;
    const double sx = static_cast<double>(small.cols) / grey.cols, sy = static_cast<double>(small.rows) / grey.rows;
    auto toFull = [&](cv::Point2d p) { return cv::Point2d((p.x + 0.5) / sx - 0.5, (p.y + 0.5) / sy - 0.5); };
    InkSampler sampler(grey, small);
    const cv::Mat ink = sampler.SmallInk(small);
    cv::Mat binary;
    cv::threshold(ink, binary, 100, 255, cv::THRESH_BINARY);
    const double inked = cv::countNonZero(binary) / static_cast<double>(binary.total());
    if (inked < 0.0003)
        return Refused(cal, "图像上没有印刷内容（空白页）");

    ChainFinder finder(SolidBlobs(binary));
    const std::vector<Blob> chain = finder.Longest(binary.size());
    const int found = static_cast<int>(chain.size());
    cal.Report.MarksFound = found;
    if (found < 3) {
        if (EdgeWidth(ink, cv::Rect(0, 0, ink.cols, ink.rows)) > 0.006 * std::max(ink.cols, ink.rows))
            return Refused(cal, "图像太模糊");
        return Refused(cal, "图像上没有找到同步块");
    }

    // The track's line, and the side of it the card lies on.
    std::vector<cv::Point2f> onSmall;
    for (const Blob& b : chain)
        onSmall.emplace_back(static_cast<float>(b.C.x), static_cast<float>(b.C.y));
    cv::Vec4f line;
    cv::fitLine(onSmall, line, cv::DIST_L2, 0, 0.01, 0.01); // the chain holds marks only: no outliers to weigh down
    const cv::Point2d dir(line[0], line[1]), onLine(line[2], line[3]);
    cv::Point2d across(-dir.y, dir.x);
    if ((cv::Point2d(small.cols / 2.0, small.rows / 2.0) - onLine).dot(across) < 0)
        across = -across;
    const cv::Point2d along(-across.y, across.x); // row 1 towards row Length
    std::vector<Blob> marks = chain;
    if ((marks.back().C - marks.front().C).dot(along) < 0)
        std::reverse(marks.begin(), marks.end());

    // Each mark's centre on the full image: the middle of its dark pixels.
    const bool flat = std::abs(along.x) > std::abs(along.y);
    std::vector<cv::Point2d> centres;
    std::vector<cv::Size2d> sizes;
    for (const Blob& b : marks) {
        const cv::Rect box = cv::Rect(static_cast<int>((b.Box.x - 1) / sx), static_cast<int>((b.Box.y - 1) / sy),
                                 static_cast<int>((b.Box.width + 2) / sx) + 1, static_cast<int>((b.Box.height + 2) / sy) + 1)
            & cv::Rect(0, 0, grey.cols, grey.rows);
        cv::Point2d centre = toFull(b.C);
        cv::Size2d size(b.W / sx, b.H / sy);
        if (!box.empty()) {
            const MarkPixels m = DarkPixels(grey(box));
            if (m.Count > 0 && m.Contrast > 40) {
                centre = cv::Point2d(box.x + m.Centre.x, box.y + m.Centre.y);
                size = m.Size;
            }
        }
        centres.push_back(centre);
        sizes.push_back(size);
    }
    // The marks' usual size; a mark much larger or smaller than the rest on
    // the full image (a pencil stroke or a smudge run into it, which the
    // small copy hid) is measured again by its solid part alone.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> ws, hs;
    for (const cv::Size2d& z : sizes) {
        ws.push_back(z.width);
        hs.push_back(z.height);
    }
    const cv::Size2d usual(median(ws), median(hs));
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (std::abs(sizes[i].width - usual.width) > 0.3 * usual.width || std::abs(sizes[i].height - usual.height) > 0.3 * usual.height) {
            cv::Point2d c;
            if (SolidCentre(grey, centres[i], usual, &c))
                centres[i] = c;
        }
    // Marks the chain stepped over are bridged from the marks either side:
    // measured where they should be if they are there at all, else placed
    // evenly between their neighbours.
    GTrack track;
    std::vector<double> steps;
    for (std::size_t i = 1; i < centres.size(); ++i)
        steps.push_back(cv::norm(centres[i] - centres[i - 1]));
    const double usualStep = median(steps);
    int real = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        track.Centres.push_back(centres[i]);
        ++real;
        if (i + 1 == centres.size())
            break;
        const int k = std::max(1, static_cast<int>(std::lround(steps[i] / usualStep)));
        for (int j = 1; j < k; ++j) {
            cv::Point2d p = centres[i] + (centres[i + 1] - centres[i]) * (static_cast<double>(j) / k);
            cv::Point2d c;
            if (SolidCentre(grey, p, usual, &c) && cv::norm(c - p) < 0.25 * usualStep) {
                p = c;
                ++real;
            }
            track.Centres.push_back(p);
        }
    }
    const int rows = static_cast<int>(track.Centres.size());
    const double alongSize = flat ? usual.width : usual.height, acrossSize = flat ? usual.height : usual.width;
    const double pitch = cv::norm(track.Centres.back() - track.Centres.front()) / (rows - 1);
    track.MarkSize = cv::Size2d(alongSize, acrossSize);
    track.Pitch = pitch;
    track.Across = across;
    cal.Track = track;
    cal.Report.MarksFound = real;

    // Sharpness, at the first few marks.
    {
        cv::Rect box;
        for (int i = 0; i < std::min(found, 4); ++i) {
            const cv::Point2d c = track.Centres[static_cast<std::size_t>(i)];
            const double r = 0.75 * std::max(alongSize, acrossSize);
            const cv::Rect one(static_cast<int>(c.x - r), static_cast<int>(c.y - r), static_cast<int>(2 * r) + 1, static_cast<int>(2 * r) + 1);
            box = i == 0 ? one : (box | one);
        }
        cv::Mat inverted;
        const cv::Rect inside = box & cv::Rect(0, 0, grey.cols, grey.rows);
        if (!inside.empty()) {
            cv::subtract(cv::Scalar(255), grey(inside), inverted);
            if (EdgeWidth(inverted, cv::Rect(0, 0, inverted.cols, inverted.rows)) > 0.6 * std::min(alongSize, acrossSize))
                return Refused(cal, "图像太模糊");
        }
    }

    // A track that reaches the image's edge was cut off there.
    auto atEdge = [&](const Blob& b) {
        const double m = 0.5 * pitch * s;
        return b.Box.x < m || b.Box.y < m || b.Box.x + b.Box.width > small.cols - m || b.Box.y + b.Box.height > small.rows - m;
    };
    GCardMap map;
    map.Across = across;
    const bool manualEnds = manual && manual->HasFirstMark && manual->HasLastMark;
    if (manualEnds) {
        // The user's two end marks fix the rows; between them evenly spaced.
        for (int x = 1; x <= length; ++x) {
            const double t = length == 1 ? 0 : (x - 1.0) / (length - 1);
            map.Rows.push_back(manual->FirstMark + (manual->LastMark - manual->FirstMark) * t);
        }
        const cv::Point2d d = manual->LastMark - manual->FirstMark;
        const double len = std::hypot(d.x, d.y);
        if (len > 0)
            map.Across = cv::Point2d(d.y / len, -d.x / len); // the card lies to the left of row 1 -> Length
    } else if (rows != length) {
        std::string reason = rows < length
            ? "只找到 " + std::to_string(rows) + " 个同步块，格式卡长 " + std::to_string(length)
            : "找到 " + std::to_string(rows) + " 个同步块，格式卡长 " + std::to_string(length);
        if (rows < length && (atEdge(marks.front()) || atEdge(marks.back())))
            reason += "（同步块在图像边缘被截断）";
        return Refused(cal, reason);
    } else {
        map.Rows = track.Centres;
    }
    const double rowPitch = length > 1 ? cv::norm(map.Rows.back() - map.Rows.front()) / (length - 1) : pitch;

    // The print's blackness, from the marks themselves.
    {
        const int n = static_cast<int>(track.Centres.size());
        cv::Mat mx(n, 1, CV_32F), my(n, 1, CV_32F);
        for (int i = 0; i < n; ++i) {
            mx.at<float>(i) = static_cast<float>(track.Centres[static_cast<std::size_t>(i)].x);
            my.at<float>(i) = static_cast<float>(track.Centres[static_cast<std::size_t>(i)].y);
        }
        sampler.Black = std::clamp(cv::mean(sampler.Ink(mx, my))[0], 0.3, 1.0);
    }

    // Lanes.
    const std::vector<Printed> items = PrintedCells(card);
    LaneFit fit;
    double step = 1, margin = 1, nearMargin = 1;
    Profiles prof;
    GFitReport& report = cal.Report;
    report.Usable = true;
    if (items.empty()) {
        map.LanePitch = rowPitch;
        map.LaneOffset = rowPitch;
        report.Doubtful = true;
        report.Reason = "格式上还没有格式标志、检测线或数块，路距暂取同步块间距";
    } else {
        step = rowPitch / StepsPerRow;
        prof = AcrossProfiles(sampler, grey.size(), map, items, length, step);
        fit = FitLanes(prof, items, StepsPerRow);
        // Sample i of a profile is centred i steps from the track.
        map.LaneOffset = fit.Offset * step;
        map.LanePitch = fit.Pitch * step;
        margin = fit.Margin;
    }
    if (manual && manual->HasLane) {
        // The user's point on the centre line of lane Width sets the pitch;
        // lane 0 keeps its place relative to the pitch.
        const double d = (manual->Lane - map.TrackPoint(1)).dot(map.Across);
        const double ratio = map.LanePitch > 0 ? map.LaneOffset / map.LanePitch : 1;
        if (d > 0) {
            map.LanePitch = d / (card.Width() + ratio);
            map.LaneOffset = ratio * map.LanePitch;
        }
    }
    if (!map.Valid())
        return Refused(cal, "无法确定路距");

    // The paper followed, and how well the print sits on the map: each
    // landmark's print against where the map puts it.
    if (!items.empty()) {
        const std::vector<Landmark> marks = Landmarks(items, 90);
        Fitness fitness;
        if (!(manual && manual->HasLane)) {
            // A card lying flat under the scanner has its print where the
            // lanes already put it: then nothing more is needed.
            std::vector<Landmark> work = marks;
            GCardMap best = map;
            fitness = Assess(sampler, best, marks, 1);
            const bool flat = fitness.Share() >= 0.95 && fitness.Mean <= 0.04 && fitness.Max <= 0.12
                && fitness.SolidMissing == 0 && fitness.RunsOn == 0 && fitness.FieldRunsOn == 0;
            if (!flat) {
                best = FollowPaper(sampler, SectionPaper(map, Sections(prof, items, fit), step), work);
                fitness = Assess(sampler, best, marks);
            }
            // Where the print does not sit well, the lanes nearest the track
            // alone, where a card in perspective still has nearly straight,
            // evenly spaced lanes, are fitted on their own: where they differ
            // from the lanes of the whole card, the paper is followed from
            // them too, and the map on which the print sits better is kept.
            const bool good = fitness.Share() >= 0.95 && fitness.Mean < 0.06 && fitness.SolidMissing == 0 && fitness.RunsOn == 0
                && fitness.FieldRunsOn == 0;
            const GCardMap nearMap = good ? GCardMap() : NearLanes(prof, items, map, step, &nearMargin);
            if (nearMap.Valid()) {
                const GCardMap other = FollowPaper(sampler, nearMap, work);
                const Fitness o = Assess(sampler, other, marks);
                if (o.Score() > fitness.Score()) {
                    best = other;
                    fitness = o;
                    margin = nearMargin;
                }
            }
            map = best;
            if (map.HasPaper) {
                // The mean lanes, at the middle of the track, for a glance.
                const double xm = (1 + length) / 2.0, w = std::max(2, card.Width());
                const cv::Point2d a = map.ImagePoint(xm, 0), b = map.ImagePoint(xm, w);
                map.LanePitch = cv::norm(b - a) / w;
                map.LaneOffset = (a - map.TrackPoint(xm)).dot(map.Across);
            }
        } else {
            fitness = Assess(sampler, map, marks);
        }
        if (margin < 0.04) {
            // On a card in perspective the thirds of the track alone tell
            // one lane from the next better than lanes for the whole track.
            double sum = 0, weight = 0;
            for (const SectionFit& f : Sections(prof, items, fit)) {
                sum += f.Fit.Margin * f.Items.size();
                weight += f.Items.size();
            }
            if (weight > 0)
                margin = std::max(margin, sum / weight);
        }
        if (margin < 0.04) {
            // Straight lanes fitted to a card in perspective may find the
            // neighbouring lanes nearly as good; the map of the paper tells
            // better: the lanes one lane either way must miss print that
            // the map finds (the flag, a detection line's end, the edge of
            // a field of bubbles).
            double other = -1e9;
            for (int d : {-1, 1}) {
                std::vector<Landmark> moved = marks;
                for (Landmark& m : moved)
                    m.Item.Y += d;
                other = std::max(other, Assess(sampler, map, moved, 1).Score());
            }
            if (fitness.Score() - other < 0.1) {
                report.Doubtful = true;
                report.Reason = "相邻一路也几乎对得上印刷，路的位置不能确定";
            }
        }
        report.Landmarks = fitness.Count;
        report.LandmarksFound = fitness.Found;
        report.MeanResidual = fitness.Mean;
        report.MaxResidual = fitness.Max;
        const double share = fitness.Share();
        auto doubt = [&](const std::string& why) {
            report.Doubtful = true;
            report.Reason = report.Reason.empty() ? why : report.Reason + "；" + why;
        };
        if (share < 0.5)
            return Refused(cal, "图像上的印刷与格式对不上（只有 " + std::to_string(static_cast<int>(share * 100 + 0.5)) + "% 的印刷格有印刷）");
        if (fitness.FieldRunsOn >= 2)
            doubt("数据块边外的空白处也有印刷的格，对齐可能差了一格");
        if (share < 0.85 || report.MaxResidual > MaxLandmarkResidual || report.MeanResidual > 0.12) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%d%% 的印刷格对上了印刷，最大偏差 %.2f 格", static_cast<int>(share * 100 + 0.5), report.MaxResidual);
            doubt(buf);
        }
    }
    if (manual && (manualEnds || manual->HasLane) && !report.Doubtful)
        report.Reason.clear();
    report.MarksFound = real;
    cal.Map = map;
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
            const cv::Point2d p = map.HasPaper ? map.ImagePoint(x, y) : base + map.Across * (y * map.LanePitch);
            px[i] = static_cast<float>(p.x);
            py[i] = static_cast<float>(p.y);
        }
    }
    cv::Mat out;
    cv::remap(grey, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}
