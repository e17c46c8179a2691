// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Ink measured against the paper around it, for the stages of the fit.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace gcalib {

// The paper's brightness around every point of the image, kept on a small
// copy, and the ink of any points of the full image measured against it.
// Everything the fit looks at is sampled from the full image this way, so
// that no step but the decoding touches every pixel.
class InkSampler {
public:
    InkSampler() = default;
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

} // namespace gcalib
