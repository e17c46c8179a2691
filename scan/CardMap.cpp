// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The map from card cells to image pixels, and the image redrawn on the
// editor's grid through it.
#include "scan/Calibration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/Form.h"
#include "scan/PaperFit.h"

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
    // The paper point is shifted by however far the paper map misses this row's timing mark at the
    // track's lane, so rows still follow the marks.
    if (HasPaper)
        return PaperPoint(x, y) + TrackPoint(x) - PaperPoint(x, TrackLane);
    return TrackPoint(x) + Across * (LaneOffset + y * LanePitch);
}

cv::Size2d GCardMap::CellSize(double x, double y) const
{
    if (HasPaper) {
        // With a paper map, cell size is measured as the image distance across one cell each way,
        // because perspective varies it from cell to cell.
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
    // Prepending the scale-and-shift applies it to the paper map's output; TrackLane is in lanes
    // and stays unchanged.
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

cv::Mat WarpToGrid(const cv::Mat& grey, const GCardMap& map, const GForm& card,
    double cellWidthPx, double cellHeightPx)
{
    const int width = card.Width(), length = card.Length();
    if (grey.empty() || !map.Valid() || width <= 0 || length <= 0 || cellWidthPx <= 0 || cellHeightPx <= 0)
        return cv::Mat();
    // Grid column c holds y = Width + 1 - c, so the Width + 3 columns run from y = Width + 1 down
    // to y = -1, the track lane.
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
    // Grid pixels that map outside the image come out white.
    cv::remap(grey, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}
