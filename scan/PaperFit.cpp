// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The projective map of the paper, by weighted least squares.
//
// The map is written with its last element 1,
//   u = (a x + b y + c) / (g x + h y + 1),  v = (d x + e y + f) / (g x + h y + 1),
// which is linear in the eight unknowns once multiplied out:
//   a x + b y + c - g x u - h y u = u, and likewise for v.
// The middle of the card never maps to infinity, so the last element may
// be taken as 1 after shifting the card coordinates to their middle. A
// landmark that fixes only one direction (a detection line's cell tells
// where along the track it lies, not where across) gives the one equation
// n . (u, v) = n . m instead of two.
#include "scan/PaperFit.h"

#include <algorithm>
#include <cmath>

namespace {

// Shift and scale taking points to about the unit square around 0.
struct Norm {
    cv::Point2d Mid;
    double Scale = 1;

    template <class Get>
    static Norm Of(const std::vector<GPaperPoint>& pts, Get get)
    {
        Norm n;
        double w = 0;
        for (const GPaperPoint& p : pts) {
            n.Mid += get(p) * p.Weight;
            w += p.Weight;
        }
        if (w <= 0)
            return n;
        n.Mid *= 1 / w;
        double spread = 0;
        for (const GPaperPoint& p : pts) {
            const cv::Point2d d = get(p) - n.Mid;
            spread += p.Weight * std::sqrt(d.dot(d));
        }
        spread /= w;
        n.Scale = spread > 1e-12 ? 1 / spread : 1;
        return n;
    }
    cv::Matx33d Matrix() const { return cv::Matx33d(Scale, 0, -Scale * Mid.x, 0, Scale, -Scale * Mid.y, 0, 0, 1); }
};

} // namespace

cv::Point2d PaperApply(const cv::Matx33d& h, double x, double y)
{
    const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
    const double k = std::abs(w) > 1e-12 ? 1 / w : 0;
    return cv::Point2d((h(0, 0) * x + h(0, 1) * y + h(0, 2)) * k, (h(1, 0) * x + h(1, 1) * y + h(1, 2)) * k);
}

double PaperResidual(const cv::Matx33d& h, const GPaperPoint& p)
{
    const cv::Point2d d = PaperApply(h, p.Card.x, p.Card.y) - p.Image;
    const double px = p.Along.x != 0 || p.Along.y != 0 ? std::abs(d.dot(p.Along)) : std::hypot(d.x, d.y);
    return px / std::max(p.Cell, 1e-9);
}

bool SolvePaper(const std::vector<GPaperPoint>& points, cv::Matx33d* out)
{
    const Norm card = Norm::Of(points, [](const GPaperPoint& p) { return p.Card; });
    const Norm image = Norm::Of(points, [](const GPaperPoint& p) { return p.Image; });
    cv::Matx<double, 8, 8> ata = cv::Matx<double, 8, 8>::zeros();
    cv::Matx<double, 8, 1> atb = cv::Matx<double, 8, 1>::zeros();
    int equations = 0;
    auto add = [&](const cv::Matx<double, 8, 1>& row, double rhs, double w) {
        ata += w * row * row.t();
        atb += w * rhs * row;
        ++equations;
    };
    for (const GPaperPoint& p : points) {
        if (p.Weight <= 0)
            continue;
        // Each equation counts in cells: divided by the cell's size in the
        // normalised image.
        const double cell = std::max(p.Cell * image.Scale, 1e-12);
        const double w = p.Weight / (cell * cell);
        const double x = (p.Card.x - card.Mid.x) * card.Scale, y = (p.Card.y - card.Mid.y) * card.Scale;
        const double u = (p.Image.x - image.Mid.x) * image.Scale, v = (p.Image.y - image.Mid.y) * image.Scale;
        const cv::Matx<double, 8, 1> ru(x, y, 1, 0, 0, 0, -x * u, -y * u);
        const cv::Matx<double, 8, 1> rv(0, 0, 0, x, y, 1, -x * v, -y * v);
        if (p.Along.x != 0 || p.Along.y != 0)
            add(ru * p.Along.x + rv * p.Along.y, u * p.Along.x + v * p.Along.y, w);
        else {
            add(ru, u, w);
            add(rv, v, w);
        }
    }
    if (equations < 8)
        return false;
    cv::Matx<double, 8, 1> sol;
    if (!cv::solve(ata, atb, sol, cv::DECOMP_CHOLESKY) && !cv::solve(ata, atb, sol, cv::DECOMP_SVD))
        return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(sol(i)))
            return false;
    // Too weakly held (the landmarks nearly on one line): the smallest
    // direction of the normal equations is next to nothing.
    cv::Matx<double, 8, 1> values;
    cv::eigen(ata, values);
    if (!(values(7) > 1e-9 * values(0)))
        return false;
    const cv::Matx33d hn(sol(0), sol(1), sol(2), sol(3), sol(4), sol(5), sol(6), sol(7), 1);
    const cv::Matx33d h = image.Matrix().inv() * hn * card.Matrix();
    if (std::abs(h(2, 2)) < 1e-12)
        return false;
    *out = h * (1 / h(2, 2));
    return true;
}

bool FitPaperRobust(const std::vector<GPaperPoint>& points, double reach, cv::Matx33d* h, std::vector<double>* kept)
{
    std::vector<GPaperPoint> work = points;
    std::vector<double> factor(points.size(), 1.0);
    cv::Matx33d at;
    if (!SolvePaper(work, &at))
        return false;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            const double r = PaperResidual(at, points[i]) / reach;
            factor[i] = r < 1 ? (1 - r * r) * (1 - r * r) : 0;
            work[i].Weight = points[i].Weight * factor[i];
        }
        cv::Matx33d next;
        if (!SolvePaper(work, &next))
            break;
        at = next;
    }
    *h = at;
    if (kept)
        *kept = factor;
    return true;
}
