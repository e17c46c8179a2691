// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The format checked against the printed card in an image: where the
// format's objects do not sit on the print, and print no object reads.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "model/Problems.h"

class GCardMap;
class GCommand;
class GForm;

enum class GScanIssue {
    MissingBubbles,   // option cells of a block with no printed bubble beneath
    FlagNotSolid,     // the format flag's cell holds no solid mark
    LineNotSolid,     // cells of a detection line that are not solid
    UncoveredBubbles, // printed bubbles that no block covers (a note)
};

struct GScanFinding {
    GScanIssue Kind = GScanIssue::MissingBubbles;
    GSeverity Severity = GSeverity::Problem;
    const GCommand* Object = nullptr; // the block, flag or line; null for uncovered print
    int Line = 0;                     // the object's line; 0 for uncovered print
    std::vector<cv::Point> Cells;     // card cells (X, Y) to outline
    std::string Text;                 // UTF-8
};

// Checks `card` against the blank card in `grey`, lined up by `map` (a map
// fitted to `grey`). Objects are named with their line in the file as
// opened unless `lineOf` says otherwise. Problems come in line order, the
// notes after them.
std::vector<GScanFinding> CheckAgainstScan(const cv::Mat& grey, const GCardMap& map,
    const GForm& card, const GLineOf& lineOf = GLineOf());

// The same on an InkImage of the scan, when the caller keeps one.
std::vector<GScanFinding> CheckAgainstInk(const cv::Mat& ink, const GCardMap& map,
    const GForm& card, const GLineOf& lineOf = GLineOf());
