// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card as printed: timing marks, format flag, detection lines and answer
// bubbles with their option characters, at a chosen size. Used for the proof
// at actual size and, with filled marks drawn in, for the synthetic scans the
// tests read.
#pragma once

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

class GForm;

struct GProofStyle {
    double RowPitchMm = 5.08;   // along the track, one timing mark per row
    double LanePitchMm = 4.23;  // across the track
    double Dpi = 200;
    double MarginMm = 8;        // white paper around the printed area
};

// One pencil mark to draw into a cell; darkness 0..1, coverage of the bubble 0..1.
struct GInk {
    int X = 0, Y = 0;           // card coordinates
    double Darkness = 1;
    double Coverage = 1;
};

struct GProof {
    cv::Mat Grey;               // CV_8UC1, white paper 255
    // Pixel centre of card cell (x, y), y from -1 (track) to Width: the truth
    // a calibration is measured against.
    cv::Point2d CellCentre(double x, double y) const;
    cv::Point2d Origin;         // centre of cell (1, 0)
    cv::Point2d RowStep, LaneStep;
};

// An answer bubble the card prints: a cell of a block whose dataset
// character is not blank (blanks are gaps in the row). A cell two blocks
// share is listed once, with the first block's character.
struct GPrintedCell {
    int X = 0, Y = 0;
    char Char = 0;
};
std::vector<GPrintedCell> PrintedBubbles(const GForm& card);

GProof RenderProof(const GForm& card, const GProofStyle& style,
    const std::vector<GInk>& inks = {});
