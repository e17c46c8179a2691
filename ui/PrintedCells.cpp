// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintedCells.h"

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

TBlockGuess GuessBlock(const std::vector<std::pair<int, int>>& printed, const std::vector<int>& datasetLengths)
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
    // The editor shows larger X higher and larger Y further left: reading
    // from the top left, options and questions both run to smaller values.
    g.X = x1;
    g.Y = y1;
    if (optionsAcrossLanes) {
        g.DatumDir = 'D';
        g.GroupDir = 'L';
        g.Options = spanY;
        g.Count = spanX;
    } else {
        g.DatumDir = 'L';
        g.GroupDir = 'D';
        g.Options = spanX;
        g.Count = spanY;
    }
    g.Dataset = datasetOf(g.Options);
    return g;
}
