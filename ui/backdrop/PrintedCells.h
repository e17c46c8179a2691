// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What is printed in a card cell of a scanned blank card, and a data block
// guessed from the printed bubbles of a dragged area.
#pragma once

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "scan/Calibration.h"

enum class TPrintedCell { Blank, Bubble, Solid };

// Looks at card cell (x, y) through `map`, in `ink` (the InkImage of the
// picture the map was fitted to): a solid mark (timing mark, flag, detection
// line), the outline of a bubble (with its character), or blank paper.
TPrintedCell LookAtCell(const cv::Mat& ink, const GCardMap& map, int x, int y);

// A block laid over printed bubbles, as the user dragged over them: it starts
// at the printed bubble in the corner the drag began from, each question's
// options run along the shorter side of the area of bubbles and the questions
// follow one another along the longer one, both toward where the drag went.
// The dataset is the first whose length is the number of options in one
// question. (fromX, fromY) is the card cell where the drag began, (toX, toY)
// where it ended.
struct TBlockGuess {
    bool Found = false;
    int X = 0, Y = 0;
    char DatumDir = 'D', GroupDir = 'L';
    int Count = 0;     // questions
    int Options = 0;   // bubbles in one question
    int Dataset = -1;  // index into the lengths given; -1 when none fits
};
TBlockGuess GuessBlock(const std::vector<std::pair<int, int>>& printed, const std::vector<int>& datasetLengths,
    int fromX, int fromY, int toX, int toY);
