// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The printed card: what a blank card of the format looks like on paper.
//
// Facing the card with its track at the bottom, rows run to the right and
// lanes upwards; the track is lane -1, the double-sheet lane 0 stays blank.
// Timing marks are solid bars across the track, the format flag a solid cell,
// a detection line one solid bar over its lanes, and each answer bubble an
// outline with its option character inside.
#include "scan/Proof.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "model/Form.h"

cv::Point2d GProof::CellCentre(double x, double y) const
{
    return Origin + RowStep * (x - 1) + LaneStep * y;
}

std::vector<GPrintedCell> PrintedBubbles(const GForm& card)
{
    std::vector<GPrintedCell> out;
    if (!card.SizeCommand)
        return out;
    std::set<std::pair<int, int>> seen;
    const GRect onCard{1, 1, card.Length(), card.Width()};
    for (const auto& block : card.Blocks) {
        const GCommandD* data = card.FindDataset(block->DatasetNo);
        if (!data)
            continue;
        const std::string& chars = data->Chars;
        block->ForEachCellIn(static_cast<int>(chars.size()), onCard, [&](int, int j, int x, int y) {
            const char c = chars[static_cast<std::size_t>(j)];
            if (c != ' ' && seen.insert({x, y}).second)
                out.push_back(GPrintedCell{x, y, c});
        });
    }
    return out;
}

namespace {

cv::Rect2d Around(cv::Point2d centre, double w, double h)
{
    return cv::Rect2d(centre.x - w / 2, centre.y - h / 2, w, h);
}

// Fills a rectangle with sub-pixel corners, anti-aliased by OpenCV's polygon fill.
void Solid(cv::Mat& img, const cv::Rect2d& r, double grey)
{
    constexpr int shift = 4;
    constexpr double one = 1 << shift;
    auto fix = [&](double x, double y) {
        return cv::Point(static_cast<int>(std::lround(x * one)),
            static_cast<int>(std::lround(y * one)));
    };
    const cv::Point pts[4] = {fix(r.x, r.y), fix(r.x + r.width, r.y),
        fix(r.x + r.width, r.y + r.height), fix(r.x, r.y + r.height)};
    cv::fillConvexPoly(img, pts, 4, cv::Scalar(grey), cv::LINE_AA, shift);
}

void Ellipse(cv::Mat& img, cv::Point2d c, cv::Size2d axes, double grey, int thickness)
{
    constexpr int shift = 4;
    constexpr double one = 1 << shift;
    cv::ellipse(img, cv::Point(static_cast<int>(std::lround(c.x * one)),
                        static_cast<int>(std::lround(c.y * one))),
        cv::Size(static_cast<int>(std::lround(axes.width * one)),
            static_cast<int>(std::lround(axes.height * one))),
        0, 0, 360, cv::Scalar(grey), thickness, cv::LINE_AA, shift);
}

} // namespace

GProof RenderProof(const GForm& card, const GProofStyle& style, const std::vector<GInk>& inks)
{
    GProof proof;
    const double perMm = style.Dpi / 25.4;
    const double rp = style.RowPitchMm * perMm, lp = style.LanePitchMm * perMm;
    const double margin = style.MarginMm * perMm;
    const int length = std::max(card.Length(), 0), width = std::max(card.Width(), 0);
    const int cols = static_cast<int>(std::ceil(2 * margin + length * rp));
    const int rows = static_cast<int>(std::ceil(2 * margin + (width + 2) * lp));
    proof.Grey = cv::Mat(std::max(rows, 1), std::max(cols, 1), CV_8UC1, cv::Scalar(255));
    proof.RowStep = cv::Point2d(rp, 0);
    proof.LaneStep = cv::Point2d(0, -lp);
    // Pixel centres lie at integer coordinates: the cell from 0 to rp has its
    // centre at rp / 2 - 0.5.
    proof.Origin = cv::Point2d(margin + rp / 2 - 0.5, rows - margin - 1.5 * lp - 0.5);
    if (length == 0)
        return proof;
    cv::Mat& img = proof.Grey;

    for (int x = 1; x <= length; ++x)
        Solid(img, Around(proof.CellCentre(x, -1), 0.5 * rp, 0.7 * lp), 0);
    if (card.FlagCommand)
        Solid(img, Around(proof.CellCentre(card.FlagCommand->X, card.FlagCommand->Y), 0.7 * rp, 0.7 * lp), 0);
    for (const auto& line : card.DetectLines) {
        const cv::Point2d lo = proof.CellCentre(line->X, line->LowY());
        const cv::Point2d hi = proof.CellCentre(line->X, line->HighY());
        Solid(img, cv::Rect2d(lo.x - 0.25 * rp, hi.y - 0.35 * lp, 0.5 * rp, lo.y - hi.y + 0.7 * lp), 0);
    }

    const cv::Size2d axes(0.36 * rp, 0.3 * lp);
    const int ring = std::max(1, static_cast<int>(std::lround(0.05 * std::min(rp, lp))));
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    int base = 0;
    const double fontScale = 0.36 * lp / std::max(1, cv::getTextSize("A", font, 1.0, 1, &base).height);
    for (const GPrintedCell& cell : PrintedBubbles(card)) {
        const cv::Point2d c = proof.CellCentre(cell.X, cell.Y);
        Ellipse(img, c, axes, 0, ring);
        const unsigned char ch = static_cast<unsigned char>(cell.Char);
        if (ch > ' ' && ch < 0x7F) {
            const std::string text(1, cell.Char);
            const cv::Size size = cv::getTextSize(text, font, fontScale, 1, &base);
            cv::putText(img, text, cv::Point(static_cast<int>(std::lround(c.x - size.width / 2.0)),
                                       static_cast<int>(std::lround(c.y + size.height / 2.0))),
                font, fontScale, cv::Scalar(0), 1, cv::LINE_AA);
        }
    }

    for (const GInk& ink : inks) {
        const double k = std::sqrt(std::clamp(ink.Coverage, 0.0, 1.0)) * 0.95;
        if (k <= 0)
            continue;
        const cv::Point2d c = proof.CellCentre(ink.X, ink.Y);
        const cv::Rect box = cv::Rect(static_cast<int>(std::floor(c.x - rp)), static_cast<int>(std::floor(c.y - lp)),
                                 static_cast<int>(std::ceil(2 * rp)), static_cast<int>(std::ceil(2 * lp)))
            & cv::Rect(0, 0, img.cols, img.rows);
        if (box.empty())
            continue;
        // Pencil darkens the paper to its own grey and leaves darker print as it is.
        cv::Mat roi = img(box);
        cv::Mat layer(box.size(), CV_8UC1, cv::Scalar(255));
        Ellipse(layer, c - cv::Point2d(box.x, box.y), axes * k, 255 * (1 - std::clamp(ink.Darkness, 0.0, 1.0)), cv::FILLED);
        cv::min(roi, layer, roi);
    }
    return proof;
}
