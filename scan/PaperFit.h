// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The paper as the image shows it: a projective map from card coordinates
// (row x, lane y) to image pixels, fitted to printed landmarks found on the
// image. A flat card seen by a camera or lying a little off the glass is
// such a map, keystone and all; a plain scan is the special case with the
// perspective terms zero.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

// One landmark: where the card says it is and where the image shows it.
struct GPaperPoint {
    cv::Point2d Card;         // card coordinates
    cv::Point2d Image;        // image pixels
    cv::Point2d Along;        // unit vector: when set, only the image position along it counts
    double Cell = 1;          // pixels to one cell here, so that residuals are read in cells
    double Weight = 1;        // trust in the landmark, 0..1
};

cv::Point2d PaperApply(const cv::Matx33d& h, double x, double y);

// Residual of one landmark under `h`, in cells.
double PaperResidual(const cv::Matx33d& h, const GPaperPoint& p);

// Weighted least squares of the projective map through the landmarks, on
// coordinates shifted and scaled to the unit square first so that pixels
// and cell numbers weigh alike. False when the landmarks do not fix a map
// (too few, all on one line).
bool SolvePaper(const std::vector<GPaperPoint>& points, cv::Matx33d* h);

// The same, landmarks that disagree with the rest weighed down step by
// step (biweight at `reach` cells), so that a stray stroke or a smudge
// over one landmark does not pull the map. `kept` receives each landmark's
// final weight factor 0..1.
bool FitPaperRobust(const std::vector<GPaperPoint>& points, double reach, cv::Matx33d* h,
    std::vector<double>* kept = nullptr);
