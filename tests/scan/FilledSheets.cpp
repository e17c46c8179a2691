// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilledSheets.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "model/Form.h"

namespace {

// Draws from [lo, hi) with a fresh distribution on each call, so every choice in a plan advances
// the one generator and a given seed repeats the whole sheet.
double Uniform(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

bool Chance(std::mt19937& rng, double p) { return Uniform(rng, 0, 1) < p; }

// Returns 0..n-1, so n must be at least 1; callers pass std::max(1, ...) or a count from a
// question with at least one cell.
int Pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// One question of a block: its option cells in card coordinates.
struct Question {
    char Type;
    std::vector<cv::Point> Cells; // (x, y) per option, gaps left out
};

// Blocks whose dataset is not found are skipped, and a DigitCount of 0 counts as one question.
// Cells whose dataset character is a space are gaps and get no cell, and questions with no cells
// are dropped, so each returned question has at least one cell.
std::vector<Question> QuestionsOf(const GForm& card)
{
    std::vector<Question> out;
    for (const auto& blockPtr : card.Blocks) {
        const GCommandF& block = *blockPtr;
        const GCommandD* ds = card.FindDataset(block.DatasetNo);
        if (!ds)
            continue;
        const int count = block.DigitCount == 0 ? 1 : block.DigitCount;
        std::vector<Question> qs(static_cast<std::size_t>(std::max(0, count)), Question{block.QuestionType, {}});
        WalkBlockCells(card, block, [&](int q, int o, int c, int r) {
            // The row index becomes the card x and the column the card y, the reverse of their
            // order in the callback; PlanFill undoes this with ColumnOf(y) and RowOf(x).
            if (q < count && ds->Chars[static_cast<std::size_t>(o)] != ' ')
                qs[static_cast<std::size_t>(q)].Cells.emplace_back(card.CardX(r), card.CardY(c));
        });
        for (Question& q : qs)
            if (!q.Cells.empty())
                out.push_back(std::move(q));
    }
    return out;
}

// Pencil strokes drawn over the print: ink only darkens.
struct Pencil {
    cv::Mat Mask; // 0..255: how much pencil
    explicit Pencil(const cv::Size& size) : Mask(size, CV_8UC1, cv::Scalar(0)) {}
    void Line(cv::Point2d a, cv::Point2d b, double thick, double darkness)
    {
        // Points are scaled by 16 to match the 4 fractional bits of the shift argument, so
        // sub-pixel ends survive; width is at least one pixel, and darkness is clamped to 0..1 and
        // then scaled to 0..255.
        cv::line(Mask, cv::Point(cvRound(a.x * 16), cvRound(a.y * 16)), cv::Point(cvRound(b.x * 16), cvRound(b.y * 16)),
            cv::Scalar(std::clamp(darkness, 0.0, 1.0) * 255), std::max(1, cvRound(thick)), cv::LINE_AA, 4);
    }
    // Each pixel is multiplied by (255 - mask) / 255, so pencil can only darken: grey 200 under
    // mask 128 becomes 200 * 127 / 255 = 99.
    void Apply(cv::Mat& grey) const
    {
        for (int y = 0; y < grey.rows; ++y) {
            unsigned char* g = grey.ptr<unsigned char>(y);
            const unsigned char* m = Mask.ptr<unsigned char>(y);
            for (int x = 0; x < grey.cols; ++x)
                if (m[x])
                    g[x] = static_cast<unsigned char>(g[x] * (255 - m[x]) / 255);
        }
    }
};

} // namespace

GFillPlan PlanFill(const GForm& card, const GFillStyle& style, std::mt19937& rng)
{
    GFillPlan plan;
    // One pencil per sheet; each question varies it by at most 0.03 below, so all marks look
    // alike.
    const double pencil = Uniform(rng, style.DarkMin, style.DarkMax);
    for (const Question& q : QuestionsOf(card)) {
        const int n = static_cast<int>(q.Cells.size());
        const double darkness = std::clamp(pencil + Uniform(rng, -0.03, 0.03), 0.0, 1.0);
        const double cover = Uniform(rng, style.CoverMin, style.CoverMax);
        std::vector<int> chosen;
        if (!Chance(rng, style.BlankShare)) {
            int want = 1;
            // Multiple-answer types take 1 to min(3, n) marks: with n = 5, Pick gives 0..2, so
            // 1..3 marks. Other types take one mark, or two with a 4 % chance.
            if (q.Type == 'M' || q.Type == 'm' || q.Type == 'B' || q.Type == 'b')
                want = 1 + Pick(rng, std::min(3, n));
            else if (Chance(rng, 0.04))
                want = 2; // two answers to a single choice: the reader's error character
            want = std::min(want, n);
            std::vector<int> all(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                all[static_cast<std::size_t>(i)] = i;
            // Shuffling and then taking the first `want` gives distinct options.
            std::shuffle(all.begin(), all.end(), rng);
            chosen.assign(all.begin(), all.begin() + want);
        }
        // A cross over the option's character instead of a fill.
        const bool cross = style.OverChar && chosen.size() == 1 && Chance(rng, 0.3);
        for (int i : chosen) {
            const cv::Point c = q.Cells[static_cast<std::size_t>(i)];
            // Every chosen option is a true mark, whether it is drawn as a fill or as a cross.
            plan.TrueMarks.insert({card.ColumnOf(c.y), card.RowOf(c.x)});
            // Two diagonals that reach 0.38 of a cell out from the centre, 0.16 of a cell thick,
            // drawn later by Draw rather than by the proof renderer.
            if (cross) {
                for (int s = -1; s <= 1; s += 2)
                    plan.Strokes.push_back({{c.x - 0.38, c.y - 0.38 * s}, {c.x + 0.38, c.y + 0.38 * s}, 0.16, darkness});
            } else {
                plan.Inks.push_back({c.x, c.y, darkness, cover});
            }
        }
        // An answer rubbed out, leaving at most 15 % of its pencil.
        if (style.Erasures && n > 1 && Chance(rng, 0.25)) {
            int erased = Pick(rng, n);
            for (int tries = 0; tries < 8 && std::count(chosen.begin(), chosen.end(), erased); ++tries)
                erased = Pick(rng, n);
            if (!std::count(chosen.begin(), chosen.end(), erased)) {
                const cv::Point c = q.Cells[static_cast<std::size_t>(erased)];
                plan.Inks.push_back({c.x, c.y, darkness * Uniform(rng, 0.03, 0.15), Uniform(rng, 0.7, 1.0)});
            }
        }
    }
    if (style.Strays) {
        // Strokes along the paper between two rows of bubbles, and one in the margin.
        const int strokes = 3 + Pick(rng, 4);
        for (int i = 0; i < strokes; ++i) {
            // x lands halfway between rows k and k+1 for k in 1..Length-1; with a Length of 1 it
            // is 1.5.
            const double x = 1 + Pick(rng, std::max(1, card.Length() - 1)) + 0.5;
            const double y = 1 + Pick(rng, std::max(1, card.Width()));
            plan.Strokes.push_back({{x, y - 0.3}, {x, y + 0.3}, 0.08, pencil});
        }
        // The margin stroke lies just past the card's Width, 2.5 cells long and slightly slanted.
        const double x0 = 1 + Pick(rng, std::max(1, card.Length() - 3));
        plan.Strokes.push_back({{x0, card.Width() + 0.9}, {x0 + 2.5, card.Width() + 1.1}, 0.1, pencil});
    }
    // The record comes from the intended marks only, so erasures, strays and the rendering have no
    // effect on it.
    plan.TrueRecord = ReadCard(card, plan.TrueMarks).Record;
    return plan;
}

void GFillPlan::Draw(cv::Mat& grey, const GProof& proof) const
{
    if (Strokes.empty())
        return;
    // Stroke thickness is a share of a cell; it becomes pixels through the shorter of the lane and
    // row steps.
    const double cell = std::min(cv::norm(proof.LaneStep), cv::norm(proof.RowStep));
    Pencil marks(grey.size());
    for (const Stroke& s : Strokes)
        marks.Line(proof.CellCentre(s.From.x, s.From.y), proof.CellCentre(s.To.x, s.To.y), s.Thickness * cell,
            s.Darkness);
    marks.Apply(grey);
}

// The plan comes first: fills are rendered as inks, then strokes darken the result, and the sheet
// reports the plan's true marks and record.
GFilledSheet FillSheet(const GForm& card, const GProofStyle& proofStyle, const GFillStyle& style, std::mt19937& rng)
{
    const GFillPlan plan = PlanFill(card, style, rng);
    GFilledSheet sheet;
    sheet.Proof = RenderProof(card, proofStyle, plan.Inks);
    plan.Draw(sheet.Proof.Grey, sheet.Proof);
    sheet.TrueMarks = plan.TrueMarks;
    sheet.TrueRecord = plan.TrueRecord;
    return sheet;
}

void PaintCell(GProof& proof, double x, double y, bool black)
{
    std::vector<cv::Point> corners;
    // The four cell corners, at ±0.5, go through CellCentre, so a proof that is not axis-aligned
    // still gets its whole cell painted.
    for (auto [dx, dy] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}) {
        const cv::Point2d p = proof.CellCentre(x + dx, y + dy);
        corners.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    cv::fillConvexPoly(proof.Grey, corners, cv::Scalar(black ? 0 : 255), cv::LINE_8);
}
