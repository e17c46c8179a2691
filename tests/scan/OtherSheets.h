// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A second family of synthetic answer sheets, for proving the reading on
// cards it was not tuned to. Everything physical differs from the proof
// renderer's cards: another printer (pitches, timing-mark and flag shapes,
// bubble shapes, grey or drop-out print), other pupils (textured pencil,
// ballpoint, light, partial and erased answers, two answers of unequal
// darkness, ticks beside the track) and other capture devices (scanners
// with the lid up, phone photos with a slanted view, colour files).
//
// The card is drawn flat in millimetres, then carried into the image by one
// homography, so the truth is exact: where every cell centre lies, and which
// cells the pupil meant to mark.
//
// What counts as a mark is decided by intent, as the teacher marking the
// sheet by hand would: every bubble the pupil deliberately filled is a mark,
// even a light one (at least 0.25 of the way from paper to black, about level
// 4 of 15) or one covering only half the bubble; an erased answer whose residue
// is at most 15 % of the sheet's pencil is not, and neither is a stray tick
// beside the timing track. Nothing a pupil draws here falls between those two.
#pragma once

#include <opencv2/core.hpp>

#include <random>
#include <string>
#include <vector>

#include "model/Reading.h"

class GForm;

// How the card was printed. Pitches are in millimetres; sizes given as a
// share are of the row pitch (along the track) or lane pitch (across it).
struct GPressStyle {
    enum FlagShape { SmallBlock, Bar, SolidOval };
    enum BubbleShape { Oval, Box, Brackets, Circle };
    enum LineShape { SolidBar, Dashes };

    double RowPitchMm = 5.5;      // along the track: one timing mark per row
    double LanePitchMm = 4.8;     // across the track
    double TrackToLaneZero = 1.2; // from the track's centre line to lane 0's, in lane pitches
    double MarginMm = 5;          // paper left beyond the outermost print
    double MarkAlong = 0.4;       // timing mark along the track, share of the row pitch
    double MarkAcrossMm = 3;      // timing mark across the track
    double MarkRound = 0;         // corner rounding: 0 square .. 1 fully round ends
    FlagShape Flag = SmallBlock;
    double FlagAlong = 0.6, FlagAcross = 0.6; // shares of the cell
    LineShape Line = SolidBar;
    double LineWidth = 0.5;       // detection line along the track, share of the row pitch
    BubbleShape Bubble = Oval;
    double BubbleAlong = 0.7, BubbleAcross = 0.6; // outer size, shares of the cell
    double OutlineMm = 0.2;
    double SolidGrey = 15;        // timing marks, flag and detection lines: 0 black
    double OutlineGrey = 80;      // bubble outlines
    double CharGrey = 170;        // option characters, a light print
    int Font = 0;                 // a cv::HersheyFonts face
    double CharHeight = 0.45;     // share of the bubble's height
    double PaperGrey = 247;
    bool DropOut = false;         // bubbles and characters in light red, the rest black
    cv::Scalar OutlineColour;     // BGR of outlines and characters when DropOut
    cv::Scalar CharColour;

    std::string Summary() const;
};

// A printer drawn at random from the whole range of conventions.
GPressStyle RandomPress(std::mt19937& rng, bool dropOut = false);

// How the sheet was answered. Darkness is how far a mark takes the paper
// towards black (0..1).
struct GPupilStyle {
    double PencilMin = 0.55, PencilMax = 0.85; // the sheet's pencil
    double PenShare = 0.1;        // sheets answered in ballpoint instead
    double CoverMin = 0.8, CoverMax = 1.05;    // share of the bubble an ordinary fill covers
    double BlankShare = 0.1;      // questions left unanswered
    double LightShare = 0;        // answers filled deliberately but lightly (0.25..0.38)
    double PartialShare = 0;      // answers filled over half to three quarters of the bubble
    double ErasureShare = 0;      // questions with an erased answer (residue ≤ 15 %)
    double UnequalShare = 0;      // single-choice questions answered twice, unequally dark
    int TicksMin = 0, TicksMax = 0; // stray ticks beside the timing track
    double StrokeMm = 0.5;        // width of one pencil stroke
    double Grain = 0.2;           // how much the paper's tooth breaks the pencil up
};

// How the sheet came into the computer.
struct GCaptureStyle {
    double Dpi = 200;             // pixels per inch of card (at its nearest edge)
    double RotateDeg = 0;         // counter-clockwise as seen
    int QuarterTurns = 0;
    double Keystone = 0;          // largest corner displacement, share of the card's diagonal
    int FarSide = 0;              // 0..3: which edge of the card was farther from the lens
    double CornerJitter = 0;      // the other corners moved too, share of the keystone
    double Stretch = 0;           // paper stretch along the track, 0.003 = 0.3 %
    double BlurPx = 0;            // Gaussian, in image pixels
    double Noise = 0;             // grey levels
    int Jpeg = 0;                 // quality; 0 writes a PNG
    double LightFall = 0;         // one side darker by this share
    double LightAngle = 0;        // where the light falls off, radians
    double Vignette = 0;          // corners darker by this share
    double Shadow = 0;            // a soft shadow band this much darker
    double White = 255, Black = 0; // what the device makes of paper white and of black
    double Background = 250;      // what lies around the card: the lid, a desk
    double PageMarginMm = 8;
    bool Colour = false;          // a colour file, turned grey by the program's decoder
    unsigned Seed = 1;

    std::string Summary() const;
};

// One thing the pupil put on the sheet.
struct GPupilMark {
    enum Kind { Fill, Light, Partial, Erased, Unequal, Tick };
    Kind What = Fill;
    int X = 0, Y = 0;             // card cell; for a tick the row it lies beside
    double Darkness = 0;
    double Cover = 0;
    bool Meant = false;           // one of the true marks
};

struct GOtherSheet {
    cv::Mat Grey;                 // as DecodeImageBytes gave it
    std::string DecodeError;
    std::vector<unsigned char> Bytes; // the encoded file
    cv::Matx33d CardToImage;      // card millimetres (along, across the track) -> image pixels
    double RowPitchMm = 0, LanePitchMm = 0;
    double FirstRowMm = 0;        // along: the centre of row 1
    double TrackMm = 0;           // across: the track's centre line
    double LaneZeroMm = 0;        // across: lane 0's centre line
    GMarks TrueMarks;             // grid (column, row)
    std::string TrueRecord;       // ReadCard of the true marks
    std::vector<GPupilMark> Drawn;

    // Where the centre of card cell (x, y) lies in the image; y = -1 is the
    // track. Fractional x and y are allowed.
    cv::Point2d CellCentre(double x, double y) const;
    // The image vectors of one row step and one lane step at (x, y).
    cv::Point2d RowStep(double x, double y) const;
    cv::Point2d LaneStep(double x, double y) const;
    // How many cells `image` lies from the centre of (x, y), in the local
    // cell's own row and lane steps.
    double CellsOff(double x, double y, cv::Point2d image) const;
};

// Prints `card` by `press`, fills it by `pupil` (null: a blank card) and
// captures it by `capture`.
GOtherSheet MakeOtherSheet(const GForm& card, const GPressStyle& press, const GPupilStyle* pupil,
    const GCaptureStyle& capture, std::mt19937& rng);

// The card cells the reader must find printed: every option bubble, the
// flag and each detection line's cells, as (x, y).
std::vector<cv::Point> CellsToFind(const GForm& card);
