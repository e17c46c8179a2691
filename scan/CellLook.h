// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// How much ink a cell of the card holds in an image: the one measure the
// check against the print and the reading of filled sheets share.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

class GCardMap;

// The ink of `grey` (8-bit, dark ink low): 0 for paper, 255 for the darkest
// print, with uneven lighting taken out (the paper is compared with its own
// surroundings, not with one fixed white).
cv::Mat InkImage(const cv::Mat& grey);

// The paper's brightness, on a copy whose longer side is about `longSide`
// pixels: the brightest value around each point, smoothed.
cv::Mat PaperCopy(const cv::Mat& grey, int longSide);

// Mean ink (0..1) in the middle of cell (x, y): the part `part` (0..1) of the
// cell's size along and across the track, centred on the cell's centre.
// 0.4 looks inside an answer bubble; 0.9 takes in its printed outline too.
// `ink` is an InkImage of the image `map` was fitted to, at the same size.
double CellInk(const cv::Mat& ink, const GCardMap& map, double x, double y, double part = 0.4);

// The same for many cells in one pass: one value per cell, in order.
std::vector<double> CellsInk(const cv::Mat& ink, const GCardMap& map,
    const std::vector<cv::Point>& cells, double part = 0.4);

// A cell's ink on the reader's scale of grey levels, 0 (paper) to 15 (black).
inline int InkLevel15(double ink)
{
    const int level = static_cast<int>(ink * 15 + 0.5);
    return level < 0 ? 0 : level > 15 ? 15 : level;
}

// Velquor's rule for printed solid marks (a flag, a detection line's cells),
// one for the check against the blank card, the reading of sheets and the
// window. Printers make a flag a full cell, a block or a bar smaller than
// the cell, or a bubble-sized oval, and a detection line a bar or a dash per
// row: so the mark is looked for as a small solid patch (a window of 30 % of
// the cell) anywhere within a fifth of a cell of the cell's centre, which
// also leaves room for a map a little off. The patch's mean ink must reach
// `solidInk` (the reading's solid level, 10 of 15, or the card's
// 检测点线识别灰度 when higher). Whether a solid flag could instead be a
// pencil-filled bubble is a separate question (FlagFillsCorners), asked only
// where some format prints a bubble on that cell.
constexpr double SolidPatch = 0.3, SolidReach = 0.2;
bool PrintedSolid(const cv::Mat& ink, const GCardMap& map, int x, int y, double solidInk);

// A printed block reaches out into the corners of its cell's middle (a
// quarter cell and more from the centre both ways); a pencil fill stays
// inside its bubble's oval and leaves them light.
bool FlagFillsCorners(const cv::Mat& ink, const GCardMap& map, int x, int y);

