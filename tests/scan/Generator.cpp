// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic scans for the tests: the proof renderer's card, perturbed.
#include "Generator.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

cv::Point2d GSyntheticScan::CellCentre(double x, double y) const
{
    // The proof point is sent through the homogeneous Transform and divided by q[2], so
    // perspective is honoured.
    const cv::Point2d p = Proof.CellCentre(x, y);
    const cv::Vec3d q = Transform * cv::Vec3d(p.x, p.y, 1);
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

cv::Size2d GSyntheticScan::CellSize(double x, double y) const
{
    // Width and height are measured between points half a cell either side, so under perspective
    // they vary with position.
    const cv::Point2d a = CellCentre(x - 0.5, y), b = CellCentre(x + 0.5, y);
    const cv::Point2d c = CellCentre(x, y - 0.5), d = CellCentre(x, y + 0.5);
    return cv::Size2d(std::hypot(b.x - a.x, b.y - a.y), std::hypot(d.x - c.x, d.y - c.y));
}

std::vector<unsigned char> EncodeScan(const cv::Mat& grey, const std::string& ext, int quality)
{
    std::vector<unsigned char> bytes;
    std::vector<int> params;
    // Only JPEG is given a quality setting; other formats use the encoder's defaults.
    if (ext == ".jpg")
        params = {cv::IMWRITE_JPEG_QUALITY, quality};
    cv::imencode(ext, grey, bytes, params);
    return bytes;
}

GSyntheticScan MakeScan(const GForm& card, const GScanPerturbation& pt,
    const std::vector<GInk>& inks, const GProofStyle& baseStyle,
    const std::function<void(cv::Mat&, const GProof&)>& draw)
{
    GSyntheticScan scan;
    GProofStyle style = baseStyle;
    style.Dpi = pt.Dpi;
    style.MarginMm = 0.5;
    scan.Proof = RenderProof(card, style, inks);
    // The extra marks are drawn before the warp, so they undergo the same distortions as the
    // print.
    if (draw)
        draw(scan.Proof.Grey, scan.Proof);
    const cv::Mat& proof = scan.Proof.Grey;
    const double w = proof.cols, h = proof.rows;

    // Stretch along the track (the proof's x), then turn about the middle.
    const double angle = (pt.SkewDeg + 90.0 * pt.QuarterTurns) * CV_PI / 180;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const cv::Matx33d stretch(1 + pt.Stretch, 0, 0, 0, 1, 0, 0, 0, 1);
    // Counter-clockwise as seen, with image y pointing down.
    const cv::Matx33d turn(ca, sa, 0, -sa, ca, 0, 0, 0, 1);
    cv::Matx33d m = turn * stretch;
    // Onto a page with a margin, shifted.
    const double perMm = pt.Dpi / 25.4;
    // Pixel edges lie at -0.5 and w-0.5, so the bounding box covers whole pixels and not just
    // their centres.
    std::vector<cv::Point2d> corners{{-0.5, -0.5}, {w - 0.5, -0.5}, {-0.5, h - 0.5}, {w - 0.5, h - 0.5}};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const cv::Point2d& c : corners) {
        const cv::Vec3d q = m * cv::Vec3d(c.x, c.y, 1);
        minX = std::min(minX, q[0]);
        maxX = std::max(maxX, q[0]);
        minY = std::min(minY, q[1]);
        maxY = std::max(maxY, q[1]);
    }
    const double margin = pt.MarginMm * perMm;
    const cv::Point2d shift = pt.ShiftMm * perMm;
    // The box starts at the margin, and a positive shift moves it further in. The absolute shift
    // widens the page, so a shift of -5 px keeps the card at the margin and leaves 5 px more on
    // the far side.
    const cv::Matx33d place(1, 0, margin - minX + std::max(0.0, shift.x), 0, 1, margin - minY + std::max(0.0, shift.y), 0, 0, 1);
    m = place * m;
    const cv::Size size(static_cast<int>(std::ceil(maxX - minX + 2 * margin + std::abs(shift.x))),
        static_cast<int>(std::ceil(maxY - minY + 2 * margin + std::abs(shift.y))));
    if (pt.PerspectivePx > 0) {
        // Corners of the page moved in a fixed pattern, as a camera held a
        // little off square would.
        const double d = pt.PerspectivePx;
        // The top-left corner moves in by (d, d/2), the top-right left by d/2, and the
        // bottom-right in by d and up by d/2, while the bottom-left stays put; the page size does
        // not change.
        const cv::Point2f from[4] = {{0, 0}, {float(size.width), 0}, {0, float(size.height)}, {float(size.width), float(size.height)}};
        const cv::Point2f to[4] = {{float(d), float(d / 2)}, {float(size.width - d / 2), 0},
            {0, float(size.height)}, {float(size.width - d), float(size.height - d / 2)}};
        const cv::Mat hm = cv::getPerspectiveTransform(from, to);
        // getPerspectiveTransform returns a 3x3 matrix of doubles, which is read directly as a
        // Matx33d.
        m = cv::Matx33d(reinterpret_cast<const double*>(hm.data)) * m;
    }
    if (pt.Keystone != 0) {
        // The inset is a share of the stretched proof's diagonal. A positive Keystone narrows the
        // top edge and a negative one the bottom: 0.01 on a 1000x700 proof moves each corner about
        // 12 px.
        const double d = std::abs(pt.Keystone) * std::hypot(w * (1 + pt.Stretch), h);
        const float W = float(size.width), H = float(size.height), k = float(d);
        const cv::Point2f from[4] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
        cv::Point2f to[4] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
        const int a = pt.Keystone > 0 ? 0 : 2; // the narrowed edge's left corner
        to[a].x += k;
        to[a + 1].x -= k;
        const cv::Mat hm = cv::getPerspectiveTransform(from, to);
        m = cv::Matx33d(reinterpret_cast<const double*>(hm.data)) * m;
    }
    scan.Transform = m;
    cv::Mat out;
    // Parts of the page that the card does not reach are filled with white.
    cv::warpPerspective(proof, out, cv::Mat(m), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));

    if (pt.Lighting > 0) {
        // Light falling off towards the far corner.
        cv::Mat fall(size, CV_32F);
        for (int y = 0; y < size.height; ++y) {
            float* row = fall.ptr<float>(y);
            for (int x = 0; x < size.width; ++x)
                row[x] = static_cast<float>(1 - pt.Lighting * (double(x) / size.width + double(y) / size.height) / 2);
        }
        cv::Mat f;
        out.convertTo(f, CV_32F);
        cv::multiply(f, fall, f);
        f.convertTo(out, CV_8U);
    }
    if (pt.BlurSigmaPx > 0)
        cv::GaussianBlur(out, out, cv::Size(), pt.BlurSigmaPx);
    if (pt.NoiseSigma > 0) {
        // Noise is seeded from the perturbation, so it repeats. It is added in 16-bit signed
        // values so negatives survive, then saturated back to 0..255.
        cv::RNG rng(pt.Seed);
        cv::Mat noise(size, CV_16S);
        rng.fill(noise, cv::RNG::NORMAL, 0, pt.NoiseSigma);
        cv::Mat sum;
        out.convertTo(sum, CV_16S);
        sum += noise;
        sum.convertTo(out, CV_8U);
    }
    // A JPEG round trip adds real compression artefacts at the chosen quality.
    if (pt.JpegQuality > 0)
        out = cv::imdecode(EncodeScan(out, ".jpg", pt.JpegQuality), cv::IMREAD_GRAYSCALE);
    scan.Grey = out;
    return scan;
}
