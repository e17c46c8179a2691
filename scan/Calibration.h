// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Lining a format up with an image of its card.
//
// Facing the card with its timing marks along the bottom edge, row X runs
// along the track (one timing mark per row, 1..Length) and lane Y away from
// it (1..Width). In the same lane numbering the timing track itself lies in
// lane -1 and the double-sheet lane in lane 0, as on the editor's grid.
//
// Cards stretch and scanners skew, so row centres come from the timing marks
// themselves; lanes are measured from the track, their offset and pitch fitted
// to what the format says is printed (flag, detection lines, block cells).
// A lid left open, a copier or a phone held at a slant shows the card in
// perspective: lanes spread towards one end, rows fan out away from the
// track. Across the track the map then follows a projective map of the
// paper fitted to the printed landmarks themselves.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

class GForm;

// The timing track as found in an image.
struct GTrack {
    std::vector<cv::Point2d> Centres; // mark centres in image pixels, row 1 first
    cv::Size2d MarkSize;              // mean mark size, along x across the track
    double Pitch = 0;                 // mean distance between neighbouring marks, px
    cv::Point2d Across;               // unit vector from the track into the card
};

// Card coordinates to image pixels. Rows between marks are placed piecewise,
// so paper stretch is followed; fractional x and y are allowed (x = 2.5 is the
// border between rows 2 and 3). Without a paper map the lanes are straight
// lines at LaneOffset + y * LanePitch along Across from the track; with one,
// a point is where the paper map puts it, moved by as much as the paper
// map misses row x's timing mark by, so that the rows still come from the
// marks themselves.
class GCardMap {
public:
    bool Valid() const { return !Rows.empty() && LanePitch > 0; }
    int Length() const { return static_cast<int>(Rows.size()); }
    cv::Point2d ImagePoint(double x, double y) const;
    // Size of one cell around (x, y) in pixels: along the track, across it.
    cv::Size2d CellSize(double x, double y) const;
    // The point of the track's centre line at row x (fractional as above).
    cv::Point2d TrackPoint(double x) const;
    // The same map for the image resized by `factor`.
    GCardMap Scaled(double factor) const;

    std::vector<cv::Point2d> Rows;  // centre of each row's timing mark, row 1 first
    cv::Point2d Across;             // unit vector from the track into the card
    double LaneOffset = 0;          // px from the track centre line to lane 0's centre line
    double LanePitch = 0;           // px from lane to lane

    // The paper in perspective: card (x, y) to image pixels. Across,
    // LaneOffset and LanePitch then hold the mean lanes, for a glance.
    bool HasPaper = false;
    cv::Matx33d Paper = cv::Matx33d::eye();
    // The lane, fractional, on which the paper map puts the track's centre
    // line. Printers do not keep the track one lane pitch from lane 0, so
    // this is measured, not assumed: lanes come from the print alone.
    double TrackLane = -1;
    cv::Point2d PaperPoint(double x, double y) const;
};

// Where the user moved the handles in the window; image pixels.
struct GManualFit {
    bool HasFirstMark = false, HasLastMark = false, HasLane = false;
    cv::Point2d FirstMark, LastMark; // centres of the row-1 and row-Length marks
    cv::Point2d Lane;                // a point on the centre line of lane Width
};

struct GFitReport {
    bool Usable = false;        // the map may be used at all
    bool Doubtful = false;      // usable, but only after the user has seen why
    std::string Reason;         // UTF-8 Chinese; set when !Usable or Doubtful
    int MarksFound = 0;         // timing marks found in the track
    int Length = 0;             // rows the format says the card has
    double MeanResidual = 0;    // cells, between printed landmarks and the map
    double MaxResidual = 0;     // over the landmarks; above 0.3 the fit is doubtful
    int Landmarks = 0;          // printed landmarks looked at
    int LandmarksFound = 0;     // of them, found printed near their place
    // Bare cells beside the format's fields of bubbles that show print: a
    // field fitted a row or a lane off, or a format whose field lies a row
    // or a lane from the card's print. The check against a blank card names
    // which; a sheet read with two or more is not trusted.
    int FieldEdgesPrinted = 0;
    // One line for the status bar, e.g. "同步块 52/52，偏差 0.04 格".
    std::string Summary() const;
};

struct GCalibration {
    GTrack Track;
    GCardMap Map;
    GFitReport Report;
};

// Finds the track and fits the map of `card` to `grey` (an 8-bit grey image).
// A mark or two covered, or run into a pencil stroke, are bridged from the
// marks either side, as long as the track still spans the format's Length.
// Never returns a usable map it cannot justify: a cut-off track, a blank page
// or a picture of something else give Usable == false and a reason; a map
// that leaves any printed landmark more than 0.3 of a cell from its place is
// Doubtful, with the distance in the reason.
GCalibration Calibrate(const cv::Mat& grey, const GForm& card,
    const GManualFit* manual = nullptr);

// The image redrawn on the editor's grid: grid cell (column, row) of `card`
// (column = Width - Y + 1, row = Length - X + 1, header row/column 0) becomes
// a square of `cellPx` pixels, so the picture lies cell for cell under the grid.
// The result covers grid columns 0..Width+2 and rows 0..Length.
cv::Mat WarpToGrid(const cv::Mat& grey, const GCardMap& map, const GForm& card,
    double cellWidthPx, double cellHeightPx);
