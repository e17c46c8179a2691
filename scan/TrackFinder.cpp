// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the timing track: solid marks alike in size and evenly spaced,
// chained on a small copy of the image, then each measured on the full one.
//
// Which end of the track is row 1. A scan or photo is never a mirror image
// of the card, so once it is known on which side of the track the card lies
// the rows are fixed by turning alone: facing the card with the track at the
// bottom, rows count from left to right. The track runs along an edge of the
// image, so the card lies on the side of the track that faces the middle of
// the image.
#include "scan/TrackFinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace gcalib {

namespace {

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

} // namespace

namespace {

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The marks are looked for on a small copy, a few pixels per mark: the
// copy is sampled, not averaged, so that making it costs next to nothing;
// the marks' centres are then measured on the full image.
cv::Mat SmallCopy(const cv::Mat& grey, int length, int* factorOut)
{
    const int longSide = std::max(grey.cols, grey.rows);
    const int target = std::clamp(9 * length, 450, 1400);
    const int factor = std::max(1, (longSide + target - 1) / target);
    *factorOut = factor;
    if (factor == 1)
        return grey;
    cv::Mat small;
    cv::resize(grey, small, cv::Size((grey.cols + factor - 1) / factor, (grey.rows + factor - 1) / factor), 0, 0,
        cv::INTER_LINEAR);
    return small;
}

// The chain's marks from row 1 on, and the unit vector from the track into
// the card: the card lies on the side of the track's line that faces the
// middle of the image.
std::vector<Blob> RowOrder(std::vector<Blob> marks, cv::Size small, cv::Point2d* across)
{
    std::vector<cv::Point2f> onSmall;
    for (const Blob& b : marks)
        onSmall.emplace_back(static_cast<float>(b.C.x), static_cast<float>(b.C.y));
    cv::Vec4f line;
    cv::fitLine(onSmall, line, cv::DIST_L2, 0, 0.01, 0.01); // the chain holds marks only: no outliers to weigh down
    const cv::Point2d dir(line[0], line[1]), onLine(line[2], line[3]);
    *across = cv::Point2d(-dir.y, dir.x);
    if ((cv::Point2d(small.width / 2.0, small.height / 2.0) - onLine).dot(*across) < 0)
        *across = -*across;
    const cv::Point2d along(-across->y, across->x); // row 1 towards row Length
    if ((marks.back().C - marks.front().C).dot(along) < 0)
        std::reverse(marks.begin(), marks.end());
    return marks;
}

// Each mark's centre on the full image: the middle of its dark pixels. A
// mark much larger or smaller than the rest (a pencil stroke or a smudge
// run into it, which the small copy hid) is measured again by its solid
// part alone. `usual` receives the marks' usual size in image pixels.
std::vector<cv::Point2d> MeasureMarks(const cv::Mat& grey, cv::Size small, const std::vector<Blob>& marks, cv::Size2d* usual)
{
    const double sx = static_cast<double>(small.width) / grey.cols, sy = static_cast<double>(small.height) / grey.rows;
    std::vector<cv::Point2d> centres;
    std::vector<cv::Size2d> sizes;
    for (const Blob& b : marks) {
        const cv::Rect box = cv::Rect(static_cast<int>((b.Box.x - 1) / sx), static_cast<int>((b.Box.y - 1) / sy),
                                 static_cast<int>((b.Box.width + 2) / sx) + 1, static_cast<int>((b.Box.height + 2) / sy) + 1)
            & cv::Rect(0, 0, grey.cols, grey.rows);
        cv::Point2d centre((b.C.x + 0.5) / sx - 0.5, (b.C.y + 0.5) / sy - 0.5);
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
    std::vector<double> ws, hs;
    for (const cv::Size2d& z : sizes) {
        ws.push_back(z.width);
        hs.push_back(z.height);
    }
    *usual = cv::Size2d(Median(ws), Median(hs));
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (std::abs(sizes[i].width - usual->width) > 0.3 * usual->width
            || std::abs(sizes[i].height - usual->height) > 0.3 * usual->height) {
            cv::Point2d c;
            if (SolidCentre(grey, centres[i], *usual, &c))
                centres[i] = c;
        }
    return centres;
}

// Marks the chain stepped over are bridged from the marks either side:
// measured where they should be if they are there at all, else placed
// evenly between their neighbours. `real` receives the marks measured.
std::vector<cv::Point2d> Bridge(const cv::Mat& grey, const std::vector<cv::Point2d>& centres, cv::Size2d usual, int* real)
{
    std::vector<double> steps;
    for (std::size_t i = 1; i < centres.size(); ++i)
        steps.push_back(cv::norm(centres[i] - centres[i - 1]));
    const double usualStep = Median(steps);
    std::vector<cv::Point2d> out;
    *real = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        out.push_back(centres[i]);
        ++*real;
        if (i + 1 == centres.size())
            break;
        const int k = std::max(1, static_cast<int>(std::lround(steps[i] / usualStep)));
        for (int j = 1; j < k; ++j) {
            cv::Point2d p = centres[i] + (centres[i + 1] - centres[i]) * (static_cast<double>(j) / k);
            cv::Point2d c;
            if (SolidCentre(grey, p, usual, &c) && cv::norm(c - p) < 0.25 * usualStep) {
                p = c;
                ++*real;
            }
            out.push_back(p);
        }
    }
    return out;
}

// A chain of marks shorter than the card may stop where a pencil tick or a
// thumb covered a mark or two, or where a tick beside the track made the
// next mark look like part of something else: the track goes on beyond.
// Past either end, the next marks are looked for on the full image where
// the chain's last steps put them, up to three rows on; found, the rows
// between are placed evenly. The chain grows so until it holds `length`
// marks or nothing more is found. The caller does not follow a chain cut
// off at the image's edge at all: its missing marks may be the ones cut
// off, and print past its other end (a logo, a line of text on the track's
// line) taken for them would put every row one or more rows off, which a
// card printing the same bubbles in every row does not show.
void Extend(const cv::Mat& grey, std::vector<cv::Point2d>& centres, cv::Size2d usual, int length, int* real)
{
    constexpr int furthest = 3;
    auto grow = [&](bool back) {
        const std::size_t n = centres.size();
        if (n < 3)
            return false;
        const cv::Point2d end = back ? centres[n - 1] : centres[0];
        const cv::Point2d before = back ? centres[n - 3] : centres[2];
        const cv::Point2d step = (end - before) * 0.5;
        const double stepLength = cv::norm(step);
        for (int k = 1; k <= furthest && static_cast<int>(n) + k <= length; ++k) {
            const cv::Point2d p = end + step * k;
            cv::Point2d c;
            if (!SolidCentre(grey, p, usual, &c) || cv::norm(c - p) >= 0.25 * stepLength)
                continue;
            std::vector<cv::Point2d> added;
            for (int j = 1; j < k; ++j)
                added.push_back(end + (c - end) * (static_cast<double>(j) / k));
            added.push_back(c);
            if (back)
                centres.insert(centres.end(), added.begin(), added.end());
            else
                centres.insert(centres.begin(), added.rbegin(), added.rend());
            ++*real;
            return true;
        }
        return false;
    };
    while (static_cast<int>(centres.size()) < length && (grow(true) || grow(false))) {
    }
}

// Sharpness, at the first few of `count` marks: their edges blurred over
// more than 0.6 of the mark's smaller side.
bool TooBlurred(const cv::Mat& grey, const GTrack& track, int count)
{
    const cv::Size2d size = track.MarkSize;
    cv::Rect box;
    for (int i = 0; i < std::min(count, 4); ++i) {
        const cv::Point2d c = track.Centres[static_cast<std::size_t>(i)];
        const double r = 0.75 * std::max(size.width, size.height);
        const cv::Rect one(static_cast<int>(c.x - r), static_cast<int>(c.y - r), static_cast<int>(2 * r) + 1, static_cast<int>(2 * r) + 1);
        box = i == 0 ? one : (box | one);
    }
    const cv::Rect inside = box & cv::Rect(0, 0, grey.cols, grey.rows);
    if (inside.empty())
        return false;
    cv::Mat inverted;
    cv::subtract(cv::Scalar(255), grey(inside), inverted);
    return EdgeWidth(inverted, cv::Rect(0, 0, inverted.cols, inverted.rows)) > 0.6 * std::min(size.width, size.height);
}

} // namespace

TrackSearch FindTrack(const cv::Mat& grey, int length)
{
    TrackSearch search;
    auto refuse = [&](const std::string& why) {
        search.Refusal = why;
        return search;
    };
    int factor = 1;
    const cv::Mat small = SmallCopy(grey, length, &factor);
    search.Sampler = InkSampler(grey, small);
    const cv::Mat ink = search.Sampler.SmallInk(small);
    cv::Mat binary;
    cv::threshold(ink, binary, 100, 255, cv::THRESH_BINARY);
    const double inked = cv::countNonZero(binary) / static_cast<double>(binary.total());
    if (inked < 0.0003)
        return refuse("图像上没有印刷内容（空白页）");

    ChainFinder finder(SolidBlobs(binary));
    const std::vector<Blob> chain = finder.Longest(binary.size());
    const int found = static_cast<int>(chain.size());
    search.MarksFound = found;
    if (found < 3) {
        if (EdgeWidth(ink, cv::Rect(0, 0, ink.cols, ink.rows)) > 0.006 * std::max(ink.cols, ink.rows))
            return refuse("图像太模糊");
        return refuse("图像上没有找到同步块");
    }

    cv::Point2d across;
    const std::vector<Blob> marks = RowOrder(chain, small.size(), &across);
    cv::Size2d usual;
    const std::vector<cv::Point2d> centres = MeasureMarks(grey, small.size(), marks, &usual);
    GTrack& track = search.Track;
    track.Centres = Bridge(grey, centres, usual, &search.MarksFound);
    auto pitchOf = [](const std::vector<cv::Point2d>& c) {
        return cv::norm(c.back() - c.front()) / (static_cast<double>(c.size()) - 1);
    };

    // A track that reaches the image's edge was cut off there.
    const double s = 1.0 / factor, m = 0.5 * pitchOf(track.Centres) * s;
    auto atEdge = [&](const Blob& b) {
        return b.Box.x < m || b.Box.y < m || b.Box.x + b.Box.width > small.cols - m || b.Box.y + b.Box.height > small.rows - m;
    };
    search.CutAtEdge = atEdge(marks.front()) || atEdge(marks.back());
    if (!search.CutAtEdge)
        Extend(grey, track.Centres, usual, length, &search.MarksFound);
    const bool flat = std::abs(across.y) > std::abs(across.x); // the track runs along the image's width
    track.MarkSize = flat ? usual : cv::Size2d(usual.height, usual.width); // along the track, across it
    track.Pitch = pitchOf(track.Centres);
    track.Across = across;
    if (TooBlurred(grey, track, found))
        return refuse("图像太模糊");
    return search;
}

} // namespace gcalib
