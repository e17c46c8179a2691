// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The first stage of lining a format up with an image: the timing track,
// one mark per row, found and measured.
#pragma once

#include <opencv2/core.hpp>

#include <string>

#include "scan/Calibration.h"
#include "scan/InkSampler.h"

namespace gcalib {

struct TrackSearch {
    std::string Refusal;   // why no track could be taken; empty when one was
    GTrack Track;          // centres on the full image, row 1 first, covered marks bridged
    int MarksFound = 0;    // marks measured in the image, bridged ones not counted
    bool CutAtEdge = false; // the chain's first or last mark touches the image's edge
    InkSampler Sampler;    // the paper's brightness, for every later stage
};

// Looks for the track of a card `length` rows long in `grey`. The marks are
// chained on a small copy (a few pixels per mark), then measured on the full
// image; a mark or two the chain stepped over (covered, or run into by a
// pencil stroke) are bridged from the marks either side. A blank page, a
// blurred image or no chain of marks gives a refusal with its reason.
TrackSearch FindTrack(const cv::Mat& grey, int length);

} // namespace gcalib
