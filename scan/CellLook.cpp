// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The ink of cells: the image with its paper levelled, sampled on the card's map.
#include "scan/CellLook.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "scan/Calibration.h"

namespace {

// About one sample per pixel, so that a thin printed outline is never missed
// between two samples.
int SamplesAcross(const GCardMap& map, double x, double y, double part)
{
    const cv::Size2d size = map.CellSize(x, y);
    return std::clamp(static_cast<int>(std::ceil(part * std::max(size.width, size.height))), 5, 48);
}

} // namespace

cv::Mat InkImage(const cv::Mat& grey)
{
    if (grey.empty())
        return cv::Mat();
    // The paper's own brightness: the brightest value in a neighbourhood wider
    // than any printed mark, taken on a small copy and spread back smoothly.
    const int longSide = std::max(grey.cols, grey.rows);
    const double s = std::min(1.0, 160.0 / longSide);
    cv::Mat small;
    cv::resize(grey, small, cv::Size(), s, s, cv::INTER_AREA);
    cv::dilate(small, small, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::blur(small, small, cv::Size(9, 9));
    cv::Mat paper;
    cv::resize(small, paper, grey.size(), 0, 0, cv::INTER_LINEAR);
    cv::max(paper, grey, paper);
    cv::max(paper, cv::Scalar(1), paper);
    // Ink = how much darker than its paper a pixel is, stretched so that the
    // darkest print reaches 255.
    cv::Mat ink;
    cv::divide(grey, paper, ink, 255.0, CV_8U);
    cv::subtract(cv::Scalar(255), ink, ink);
    int channels[] = {0};
    int bins[] = {256};
    float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&ink, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    // The darkest print: the value below which all but the darkest 0.2 % of
    // the inked pixels lie. Faint or empty images are not stretched into noise.
    double inked = 0;
    for (int v = 48; v < 256; ++v)
        inked += hist.at<float>(v);
    int black = 255;
    if (inked > 0) {
        double above = 0;
        for (int v = 255; v >= 48; --v) {
            above += hist.at<float>(v);
            if (above >= 0.002 * inked) {
                black = v;
                break;
            }
        }
    }
    black = std::max(black, 96);
    if (black < 255)
        ink.convertTo(ink, CV_8U, 255.0 / black);
    return ink;
}

std::vector<double> CellsInk(const cv::Mat& ink, const GCardMap& map,
    const std::vector<cv::Point>& cells, double part)
{
    std::vector<double> out(cells.size(), 0.0);
    if (ink.empty() || !map.Valid() || cells.empty())
        return out;
    const int n = SamplesAcross(map, cells[0].x, cells[0].y, part);
    // OpenCV's remap takes at most 32767 lines: the cells go in batches.
    const int batch = std::max(1, 32000 / n);
    const int total = static_cast<int>(cells.size());
    for (int first = 0; first < total; first += batch) {
        const int count = std::min(batch, total - first);
        cv::Mat mx(count * n, n, CV_32F), my(count * n, n, CV_32F);
        for (int c = 0; c < count; ++c)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double a = part * ((i + 0.5) / n - 0.5), b = part * ((j + 0.5) / n - 0.5);
                    const cv::Point2d p = map.ImagePoint(cells[first + c].x + a, cells[first + c].y + b);
                    mx.at<float>(c * n + i, j) = static_cast<float>(p.x);
                    my.at<float>(c * n + i, j) = static_cast<float>(p.y);
                }
        cv::Mat samples;
        cv::remap(ink, samples, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat perCell;
        cv::reduce(samples.reshape(1, count), perCell, 1, cv::REDUCE_AVG, CV_64F);
        for (int c = 0; c < count; ++c)
            out[first + c] = perCell.at<double>(c) / 255.0;
    }
    return out;
}

double CellInk(const cv::Mat& ink, const GCardMap& map, double x, double y, double part)
{
    if (ink.empty() || !map.Valid())
        return 0;
    const int n = SamplesAcross(map, x, y, part);
    cv::Mat mx(n, n, CV_32F), my(n, n, CV_32F);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const cv::Point2d p = map.ImagePoint(x + part * ((i + 0.5) / n - 0.5), y + part * ((j + 0.5) / n - 0.5));
            mx.at<float>(i, j) = static_cast<float>(p.x);
            my.at<float>(i, j) = static_cast<float>(p.y);
        }
    cv::Mat samples;
    cv::remap(ink, samples, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return cv::mean(samples)[0] / 255.0;
}

bool PrintedSolid(const cv::Mat& ink, const GCardMap& map, int x, int y, double solidInk)
{
    for (const double dx : {0.0, -SolidReach, SolidReach})
        for (const double dy : {0.0, -SolidReach, SolidReach})
            if (CellInk(ink, map, x + dx, y + dy, SolidPatch) >= solidInk)
                return true;
    return false;
}

bool FlagFillsCorners(const cv::Mat& ink, const GCardMap& map, int x, int y)
{
    for (const double dx : {-0.29, 0.29})
        for (const double dy : {-0.29, 0.29})
            if (CellInk(ink, map, x + dx, y + dy, 0.08) < 0.35)
                return false;
    return true;
}

