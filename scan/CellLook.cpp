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
    const cv::Mat small = PaperCopy(grey, 160);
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
    cv::Mat counts;
    cv::calcHist(&ink, 1, channels, cv::Mat(), counts, 1, bins, ranges);
    const float* hist = counts.ptr<float>();
    // The darkest print: the value below which all but the darkest 0.2 % of
    // the inked pixels lie. Faint or empty images are not stretched into noise.
    double inked = 0;
    for (int v = 48; v < 256; ++v)
        inked += hist[v];
    int black = 255;
    if (inked > 0) {
        double above = 0;
        for (int v = 255; v >= 48; --v) {
            above += hist[v];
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

cv::Mat PaperCopy(const cv::Mat& grey, int longSide)
{
    const int side = std::max(grey.cols, grey.rows);
    const double s = std::min(1.0, static_cast<double>(longSide) / side);
    const cv::Size size(std::max(1, cvRound(grey.cols * s)), std::max(1, cvRound(grey.rows * s)));
    // Area averages over whole blocks first, OpenCV's quick path; the last
    // few lines and columns, less than a block, make no difference to a
    // paper level taken over tens of pixels.
    cv::Mat small = grey;
    const int f = side / longSide;
    if (f >= 2) {
        const cv::Size whole(grey.cols / f, grey.rows / f);
        cv::resize(grey(cv::Rect(0, 0, whole.width * f, whole.height * f)), small, whole, 0, 0, cv::INTER_AREA);
    }
    cv::Mat out;
    cv::resize(small, out, size, 0, 0, cv::INTER_AREA);
    cv::dilate(out, out, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::blur(out, out, cv::Size(9, 9));
    return out;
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
        for (int c = 0; c < count; ++c) {
            // A cell's middle is small enough for the map to be straight
            // across it: three points of the map place all its samples.
            const double x = cells[first + c].x, y = cells[first + c].y, h = part / 2;
            const cv::Point2d o = map.ImagePoint(x, y);
            const cv::Point2d along = (map.ImagePoint(x + h, y) - map.ImagePoint(x - h, y)) * (1 / (2 * h));
            const cv::Point2d across = (map.ImagePoint(x, y + h) - map.ImagePoint(x, y - h)) * (1 / (2 * h));
            for (int i = 0; i < n; ++i) {
                const cv::Point2d row = o + along * (part * ((i + 0.5) / n - 0.5));
                float* px = mx.ptr<float>(c * n + i);
                float* py = my.ptr<float>(c * n + i);
                for (int j = 0; j < n; ++j) {
                    const cv::Point2d p = row + across * (part * ((j + 0.5) / n - 0.5));
                    px[j] = static_cast<float>(p.x);
                    py[j] = static_cast<float>(p.y);
                }
            }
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

