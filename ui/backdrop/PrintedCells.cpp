// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/backdrop/PrintedCells.h"

#include "scan/CellLook.h"

#include <algorithm>
#include <cmath>

TPrintedCell LookAtCell(const cv::Mat& ink, const GCardMap& map, int x, int y)
{
    if (ink.empty() || !map.Valid() || x < 1 || x > map.Length())
        return TPrintedCell::Blank;
    // The middle of a bubble is paper around its character; the whole cell
    // takes in the printed outline. A solid mark is ink through and through.
    const double middle = CellInk(ink, map, x, y, 0.45);
    if (middle > 0.6)
        return TPrintedCell::Solid;
    return CellInk(ink, map, x, y, 0.9) > 0.07 ? TPrintedCell::Bubble : TPrintedCell::Blank;
}

TBlockGuess GuessBlock(const std::vector<std::pair<int, int>>& printed, const std::vector<int>& datasetLengths,
    int fromX, int fromY, int toX, int toY)
{
    TBlockGuess g;
    if (printed.size() < 2)
        return g;
    int x0 = printed.front().first, x1 = x0, y0 = printed.front().second, y1 = y0;
    for (const auto& [x, y] : printed) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    const int spanX = x1 - x0 + 1, spanY = y1 - y0 + 1;
    auto datasetOf = [&](int options) {
        const auto it = std::find(datasetLengths.begin(), datasetLengths.end(), options);
        return it == datasetLengths.end() ? -1 : static_cast<int>(it - datasetLengths.begin());
    };
    // Options across the lanes unless only the rows' count matches a dataset,
    // or the area is taller in lanes than in rows.
    bool optionsAcrossLanes = spanY <= spanX;
    if (datasetOf(optionsAcrossLanes ? spanY : spanX) < 0 && datasetOf(optionsAcrossLanes ? spanX : spanY) >= 0)
        optionsAcrossLanes = !optionsAcrossLanes;
    g.Found = true;
    // The first option of the first question is the bubble the drag began
    // at: a drag from the bubble printed A toward D reads A there. Along an
    // axis the drag did not move, the card is read from its top left as the
    // editor shows it (larger X higher, larger Y further left): toward
    // smaller values.
    const bool upX = toX > fromX, upY = toY > fromY;
    g.X = upX ? x0 : x1;
    g.Y = upY ? y0 : y1;
    const char alongX = upX ? 'R' : 'L', acrossLanes = upY ? 'U' : 'D';
    if (optionsAcrossLanes) {
        g.DatumDir = acrossLanes;
        g.GroupDir = alongX;
        g.Options = spanY;
        g.Count = spanX;
    } else {
        g.DatumDir = alongX;
        g.GroupDir = acrossLanes;
        g.Options = spanX;
        g.Count = spanY;
    }
    g.Dataset = datasetOf(g.Options);
    return g;
}
