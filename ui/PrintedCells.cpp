#include "PrintedCells.h"

#include <algorithm>
#include <cmath>

TPrintedCell LookAtCell(const cv::Mat& grey, const GCardMap& map, int x, int y)
{
    if (grey.empty() || !map.Valid() || x < 1 || x > map.Length())
        return TPrintedCell::Blank;
    const cv::Point2d centre = map.ImagePoint(x, y);
    // Along the track between neighbouring marks, across it along the lanes.
    const int n = map.Length();
    cv::Point2d along = n > 1 ? map.Rows[std::min(n - 1, x)] - map.Rows[std::max(0, x - 2)] : cv::Point2d(1, 0);
    const double alongNorm = cv::norm(along);
    along = alongNorm > 0 ? along / alongNorm : cv::Point2d(1, 0);
    const cv::Size2d cell = map.CellSize(x, y);
    // Samples over the inner part of the cell: the printed outline sits well
    // inside it, the neighbours' ink stays out.
    constexpr int kSteps = 13;
    std::vector<int> values;
    values.reserve(kSteps * kSteps);
    int centreDark = 0, centreCount = 0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            const double u = (i / double(kSteps - 1) - 0.5) * 0.8, v = (j / double(kSteps - 1) - 0.5) * 0.8;
            const cv::Point2d p = centre + along * (u * cell.width) + map.Across * (v * cell.height);
            const int px = static_cast<int>(std::lround(p.x)), py = static_cast<int>(std::lround(p.y));
            if (px < 0 || py < 0 || px >= grey.cols || py >= grey.rows)
                return TPrintedCell::Blank;
            values.push_back(grey.at<uchar>(py, px));
        }
    // Paper is the light end of what the cell shows; ink is well below it.
    std::vector<int> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 9 / 10, sorted.end());
    const int paper = std::max(140, sorted[sorted.size() * 9 / 10]);
    const int ink = paper * 6 / 10;
    int dark = 0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            const bool d = values[static_cast<std::size_t>(i * kSteps + j)] < ink;
            dark += d;
            if (std::abs(i - kSteps / 2) <= 2 && std::abs(j - kSteps / 2) <= 2) {
                centreDark += d;
                ++centreCount;
            }
        }
    const double share = dark / double(values.size());
    if (share > 0.6 && centreDark > centreCount * 8 / 10)
        return TPrintedCell::Solid;
    return share > 0.06 ? TPrintedCell::Bubble : TPrintedCell::Blank;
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
