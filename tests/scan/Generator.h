// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic scans: a format's card drawn by the proof renderer, then turned,
// scaled, shifted, stretched, blurred, noised, lit unevenly and compressed
// the way real scans and photos are. The generator keeps the transform it
// applied, so it knows where every cell's centre ended up.
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

#include "scan/Proof.h"

class GForm;

struct GScanPerturbation {
    std::string Name;            // for test output
    double SkewDeg = 0;          // small rotation, counter-clockwise as seen
    int QuarterTurns = 0;        // 0..3 more quarter turns, counter-clockwise
    double Dpi = 200;            // scan resolution
    cv::Point2d ShiftMm{0, 0};   // the card's place on the page
    double Stretch = 0;          // paper stretch along the track, 0.01 = 1 %
    double BlurSigmaPx = 0;      // Gaussian blur, in scan pixels
    double NoiseSigma = 0;       // grey levels of Gaussian noise
    int JpegQuality = 0;         // 0: no compression, else 1..100
    double Lighting = 0;         // how much darker the far corner is, 0..1
    double PerspectivePx = 0;    // a mild perspective: corners moved up to this far
    // A keystone, as a lid left open or a camera tilted gives: the two
    // corners of the page's top edge (as the scan shows it, after turning)
    // each moved towards the other by this share of the card's diagonal;
    // negative narrows the bottom edge instead.
    double Keystone = 0;
    double MarginMm = 12;        // white page around the card
    unsigned Seed = 1;
};

struct GSyntheticScan {
    cv::Mat Grey;                // CV_8UC1
    GProof Proof;                // the card before perturbation
    cv::Matx33d Transform;       // proof pixels -> scan pixels (homogeneous)
    // Where the centre of card cell (x, y) lies in the scan.
    cv::Point2d CellCentre(double x, double y) const;
    // One cell's size in the scan near (x, y): along the track, across it.
    cv::Size2d CellSize(double x, double y) const;
};

// Pencil marks come in as inks; anything else (erasures, stray marks) can be
// drawn on the proof by `draw` before it is perturbed.
GSyntheticScan MakeScan(const GForm& card, const GScanPerturbation& perturbation,
    const std::vector<GInk>& inks = {}, const GProofStyle& style = GProofStyle(),
    const std::function<void(cv::Mat& proofGrey, const GProof& proof)>& draw = nullptr);

// A PNG or JPEG of the scan as a file would hold it.
std::vector<unsigned char> EncodeScan(const cv::Mat& grey, const std::string& ext, int quality = 90);
