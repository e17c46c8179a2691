// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "OtherSheets.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "model/Form.h"
#include "scan/Image.h"

namespace {

// Draws one value from [lo, hi) through a fresh distribution on each call. Only the generator's
// state carries over, so for one seed the order of the calls fixes every later value.
double Uniform(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// When p is 0 or less this returns false before drawing anything. A zero share therefore leaves
// the random stream untouched, and every later draw keeps the value it would have had.
bool Chance(std::mt19937& rng, double p) { return p > 0 && Uniform(rng, 0, 1) < p; }

// Gives an index in 0..n-1. For n of 1 or less the range collapses to [0, 0], so it returns 0, yet
// it still consumes one draw.
int Pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, std::max(0, n - 1))(rng); }

// ---- the card's geometry -----------------------------------------------------------

// Where things lie on the printed card, in millimetres: `along` from the
// card's left edge with the track at the bottom, `across` up from its bottom edge.
struct Layout {
    // Row is the pitch along the track and Lane the pitch across it, both in millimetres.
    double Row = 0, Lane = 0;          // pitches
    double FirstRow = 0;               // along: centre of row 1
    double Track = 0, LaneZero = 0;    // across: track centre line, lane 0's
    double Along = 0, Across = 0;      // the card's size
    double PxPerMm = 0;                // the flat drawing's scale

    // A lane y of 0 or more counts whole lane pitches up from lane 0. A negative y interpolates
    // between the track and lane 0: with Track 6 and LaneZero 10.8, y = -1 gives 6 and y = -0.5
    // gives 8.4. Row x counts from FirstRow, so with FirstRow 7.5 and Row 5, x = 3 lies at 17.5
    // mm.
    cv::Point2d Mm(double x, double y) const
    {
        const double across = y >= 0 ? LaneZero + y * Lane : Track + (y + 1) * (LaneZero - Track);
        return {FirstRow + (x - 1) * Row, across};
    }
    // Card millimetres to the flat drawing's pixels (pixel centres on integers).
    cv::Point2d Px(cv::Point2d mm) const { return {mm.x * PxPerMm - 0.5, (Across - mm.y) * PxPerMm - 0.5}; }
    // Card cell to drawing pixels, the composition of Mm and Px.
    cv::Point2d CellPx(double x, double y) const { return Px(Mm(x, y)); }
    // The same map as Px, written as a homogeneous matrix so it can be chained with the capture's
    // perspective. Its -PxPerMm term flips y, because `across` grows upwards while image rows grow
    // downwards.
    cv::Matx33d MmToPx() const
    {
        return cv::Matx33d(PxPerMm, 0, -0.5, 0, -PxPerMm, Across * PxPerMm - 0.5, 0, 0, 1);
    }
};

// Derives every position from the press style's pitches and margins. For example, margin 5, Row 5,
// Lane 4, MarkAcross 2, TrackToLaneZero 1.2, Length 40 and Width 12 give FirstRow 7.5, Track 6,
// LaneZero 10.8, Along 210 and Across 65.8 mm.
Layout LayOut(const GForm& card, const GPressStyle& press, double dpi)
{
    Layout l;
    l.Row = press.RowPitchMm;
    l.Lane = press.LanePitchMm;
    // Row 1's centre lies half a pitch inside the margin, so row 1's cell starts at the margin
    // itself.
    l.FirstRow = press.MarginMm + l.Row / 2;
    // The track's marks sit against the bottom margin, so their centre line is half a mark height
    // above it.
    l.Track = press.MarginMm + press.MarkAcrossMm / 2;
    l.LaneZero = l.Track + press.TrackToLaneZero * l.Lane;
    l.Along = 2 * press.MarginMm + card.Length() * l.Row;
    // The top edge lies Width() + ½ lane pitches above lane 0's centre, and then the margin
    // follows.
    l.Across = l.LaneZero + card.Width() * l.Lane + l.Lane / 2 + press.MarginMm;
    // Converts dots per inch to pixels per millimetre, at 25.4 mm to the inch: 200 dpi gives about
    // 7.87 px/mm.
    l.PxPerMm = dpi / 25.4;
    return l;
}

// One question of a block: its type and its option cells (x, y), gaps left out.
struct Question {
    char Type = 'S';
    std::vector<cv::Point> Cells;
};

// Blocks whose dataset cannot be found are skipped. Each remaining block gives max(1, DigitCount)
// questions, and a cell whose dataset character is a space is a gap and gets no option.
std::vector<Question> QuestionsOf(const GForm& card)
{
    std::vector<Question> out;
    for (const auto& block : card.Blocks) {
        const GCommandD* data = card.FindDataset(block->DatasetNo);
        if (!data)
            continue;
        const int count = std::max(1, block->DigitCount);
        // Every question of a block starts with the block's QuestionType and no cells.
        std::vector<Question> qs(static_cast<std::size_t>(count), Question{block->QuestionType, {}});
        WalkBlockCells(card, *block, [&](int q, int o, int c, int r) {
            // The callback's fourth argument feeds CardX and its third feeds CardY. Question
            // indices at or beyond `count` are ignored.
            if (q < count && data->Chars[static_cast<std::size_t>(o)] != ' ')
                qs[static_cast<std::size_t>(q)].Cells.emplace_back(card.CardX(r), card.CardY(c));
        });
        // Questions left without cells are dropped. PlanAnswers indexes Cells by a shuffled order
        // and would need at least one cell as soon as it wants an answer.
        for (Question& q : qs)
            if (!q.Cells.empty())
                out.push_back(std::move(q));
    }
    return out;
}

// One printed option: its card cell and the character printed inside it.
struct Bubble {
    cv::Point Cell;
    char Char;
};

// Each printed bubble once, with the first block's character.
std::vector<Bubble> BubblesOf(const GForm& card)
{
    std::vector<Bubble> out;
    // Cells are keyed by (x, y). A cell that two blocks share is printed once, and `seen.insert`
    // returning false keeps the later blocks' characters out.
    std::set<std::pair<int, int>> seen;
    for (const auto& block : card.Blocks) {
        const GCommandD* data = card.FindDataset(block->DatasetNo);
        if (!data)
            continue;
        WalkBlockCells(card, *block, [&](int, int o, int c, int r) {
            const char ch = data->Chars[static_cast<std::size_t>(o)];
            const int x = card.CardX(r), y = card.CardY(c);
            if (ch != ' ' && seen.insert({x, y}).second)
                out.push_back({{x, y}, ch});
        });
    }
    return out;
}

// ---- drawing ---------------------------------------------------------------------------

constexpr int Shift = 4;
// OpenCV's sub-pixel drawing takes coordinates scaled by 2^Shift. Fix multiplies by 16 and rounds,
// so 10.3 px becomes 165, that is 10.3125 px.
constexpr double One = 1 << Shift;

cv::Point Fix(cv::Point2d p) { return {cvRound(p.x * One), cvRound(p.y * One)}; }

// A rectangle with rounded corners around `c`, half sizes hw and hh; `round`
// 0 gives square corners, 1 round ends.
std::vector<cv::Point> RoundedRect(cv::Point2d c, double hw, double hh, double round)
{
    // r is the corner radius, a share of the smaller half size. With hw 10, hh 4 and round 0.5, r
    // is 2, and round 1 makes the short sides full semicircles.
    const double r = std::clamp(round, 0.0, 1.0) * std::min(hw, hh);
    std::vector<cv::Point> pts;
    // These are the centres of the four corner arcs, starting at the top right. With y downwards,
    // each arc runs from its right (or left) side to its top (or bottom) side, so the outline goes
    // round counter-clockwise as seen.
    const cv::Point2d corners[4] = {{c.x + hw - r, c.y - hh + r}, {c.x - hw + r, c.y - hh + r},
        {c.x - hw + r, c.y + hh - r}, {c.x + hw - r, c.y + hh - r}};
    for (int k = 0; k < 4; ++k) {
        // A radius of 0.3 px or less is invisible, so two points per corner are enough. With r of
        // 0 both points coincide, which gives a square corner.
        const int steps = r > 0.3 ? 8 : 1;
        for (int s = 0; s <= steps; ++s) {
            const double a = CV_PI / 2 * (k + double(s) / steps);
            pts.push_back(Fix(corners[k] + cv::Point2d(r * std::cos(a), -r * std::sin(a))));
        }
    }
    return pts;
}

void FillShape(cv::Mat& img, const std::vector<cv::Point>& pts, const cv::Scalar& colour)
{
    // The points are in fixed point, so `Shift` must be passed to match Fix.
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, colour, cv::LINE_AA, Shift);
}

void FillEllipse(cv::Mat& img, cv::Point2d c, double ha, double hb, const cv::Scalar& colour, int thickness)
{
    // The axes are converted to fixed point as well. cv::FILLED fills the ellipse, and any other
    // thickness draws a ring that many whole pixels wide.
    cv::ellipse(img, Fix(c), cv::Size(cvRound(ha * One), cvRound(hb * One)), 0, 0, 360, colour, thickness, cv::LINE_AA,
        Shift);
}

// The same value in all three channels, so the colour suits both grey and BGR images.
cv::Scalar Grey(double g) { return cv::Scalar(g, g, g); }

// Prints in this order: a timing mark at lane -1 of every row, then the flag, then the detect
// lines, then each bubble with its character. All of it is drawn straight into `img` at the
// Layout's scale.
void PrintCard(cv::Mat& img, const GForm& card, const GPressStyle& press, const Layout& l)
{
    const double s = l.PxPerMm;
    const double rp = l.Row * s, lp = l.Lane * s;
    const cv::Scalar solid = Grey(press.SolidGrey);
    // Drop-out print uses the colours, and ordinary print uses the greys. MakeOtherSheet turns
    // drop-out into greys before a grey capture.
    const cv::Scalar outline = press.DropOut ? press.OutlineColour : Grey(press.OutlineGrey);
    const cv::Scalar chars = press.DropOut ? press.CharColour : Grey(press.CharGrey);

    for (int x = 1; x <= card.Length(); ++x)
        FillShape(img, RoundedRect(l.CellPx(x, -1), press.MarkAlong * rp / 2, press.MarkAcrossMm * s / 2, press.MarkRound),
            solid);

    // The flag is drawn at its own cell, either as an ellipse or as a rectangle with slightly
    // rounded corners.
    if (card.FlagCommand) {
        const cv::Point2d c = l.CellPx(card.FlagCommand->X, card.FlagCommand->Y);
        if (press.Flag == GPressStyle::SolidOval)
            FillEllipse(img, c, press.FlagAlong * rp / 2, press.FlagAcross * lp / 2, solid, cv::FILLED);
        else
            FillShape(img, RoundedRect(c, press.FlagAlong * rp / 2, press.FlagAcross * lp / 2, 0.1), solid);
    }
    for (const auto& line : card.DetectLines) {
        const double hw = press.LineWidth * rp / 2;
        // A solid bar spans the cells from LowY to HighY and reaches 0.42 lane past each end
        // cell's centre. A lower lane lies lower on the card, so lo.y is larger than hi.y. Dashes
        // instead draw one piece per lane, 0.76 lane tall, which leaves a 0.24 lane gap between
        // pieces.
        if (press.Line == GPressStyle::SolidBar) {
            const cv::Point2d lo = l.CellPx(line->X, line->LowY()), hi = l.CellPx(line->X, line->HighY());
            const double hh = (lo.y - hi.y) / 2 + 0.42 * lp;
            FillShape(img, RoundedRect((lo + hi) / 2, hw, hh, 0), solid);
        } else {
            for (int y = line->LowY(); y <= line->HighY(); ++y)
                FillShape(img, RoundedRect(l.CellPx(line->X, y), hw, 0.38 * lp, 0.15), solid);
        }
    }

    // The outline is at least 1 px wide even at low dpi.
    const int ring = std::max(1, cvRound(press.OutlineMm * s));
    const double ha = press.BubbleAlong * rp / 2, hb = press.BubbleAcross * lp / 2;
    int base = 0;
    // Measures the height of "8" at scale 1 so the text can be scaled. A glyph then comes out
    // CharHeight times the bubble's across size: with hb 6 px, CharHeight 0.5 and unit 22, the
    // scale is 6/22, about 0.27.
    const double unit = cv::getTextSize("8", press.Font, 1.0, 1, &base).height;
    const double scale = press.CharHeight * 2 * hb / std::max(1.0, unit);
    // The stroke is about a ninth of the glyph's height and at least 1 px.
    const int stroke = std::max(1, cvRound(scale * unit / 9));
    for (const Bubble& b : BubblesOf(card)) {
        const cv::Point2d c = l.CellPx(b.Cell.x, b.Cell.y);
        // Oval and Circle are both drawn as ellipses. RandomPress gives a circle the same diameter
        // in millimetres both ways, so its two half axes come out equal.
        switch (press.Bubble) {
        case GPressStyle::Oval:
        case GPressStyle::Circle:
            FillEllipse(img, c, ha, hb, outline, ring);
            break;
        case GPressStyle::Box:
            cv::polylines(img, std::vector<std::vector<cv::Point>>{RoundedRect(c, ha, hb, 0.25)}, true, outline, ring,
                cv::LINE_AA, Shift);
            break;
        case GPressStyle::Brackets:
            // Each side gets a vertical stroke at c.x ± ha, with serifs reaching back in to 0.7
            // ha, drawn as an open polyline.
            for (int side = -1; side <= 1; side += 2) {
                const double x = c.x + side * ha, serif = c.x + side * ha * 0.7;
                const std::vector<cv::Point> bracket = {
                    Fix({serif, c.y - hb}), Fix({x, c.y - hb}), Fix({x, c.y + hb}), Fix({serif, c.y + hb})};
                cv::polylines(img, std::vector<std::vector<cv::Point>>{bracket}, false, outline, ring, cv::LINE_AA, Shift);
            }
            break;
        }
        const unsigned char ch = static_cast<unsigned char>(b.Char);
        // Only printable ASCII is drawn; a space or a control byte leaves the bubble empty.
        // putText places text by its baseline's left end, so the text is moved half its width left
        // and half its height down to centre it on the cell.
        if (ch > ' ' && ch < 0x7F) {
            const std::string text(1, b.Char);
            const cv::Size size = cv::getTextSize(text, press.Font, scale, stroke, &base);
            cv::putText(img, text, cv::Point(cvRound(c.x - size.width / 2.0), cvRound(c.y + size.height / 2.0)),
                press.Font, scale, chars, stroke, cv::LINE_AA);
        }
    }
}

// ---- pencil --------------------------------------------------------------------------

// Darkens the drawing by `deposit` (0..1 per pixel of `roi`): graphite greys
// the paper and what is printed on it alike; ballpoint ink tints by `ink`
// (per channel, 0 = takes all light of that colour away).
void Lay(cv::Mat& img, const cv::Rect& roi, const cv::Mat& deposit, const cv::Vec3f& ink)
{
    // `deposit` must be CV_32F and the size of `roi`, and `roi` must lie inside `img`. Grey images
    // lose the share d of their value. Colour channels lose d × (1 − ink), so ink 1 leaves a
    // channel as it was. For example, p 200, d 0.5 and ink 0.45 give 145.
    for (int y = 0; y < roi.height; ++y) {
        const float* d = deposit.ptr<float>(y);
        if (img.channels() == 1) {
            unsigned char* p = img.ptr<unsigned char>(roi.y + y) + roi.x;
            for (int x = 0; x < roi.width; ++x)
                if (d[x] > 0)
                    p[x] = cv::saturate_cast<unsigned char>(p[x] * (1 - d[x]));
        } else {
            cv::Vec3b* p = img.ptr<cv::Vec3b>(roi.y + y) + roi.x;
            for (int x = 0; x < roi.width; ++x)
                if (d[x] > 0)
                    for (int k = 0; k < 3; ++k)
                        p[x][k] = cv::saturate_cast<unsigned char>(p[x][k] * (1 - d[x] * (1 - ink[k])));
        }
    }
}

// The paper's tooth: a field around 1 that breaks pencil into grains.
cv::Mat Grain(const cv::Size& size, double amount, std::mt19937& rng)
{
    // The noise is seeded from `rng`, so the grain repeats for one seed.
    cv::Mat z(size, CV_32F);
    cv::RNG noise(rng());
    noise.fill(z, cv::RNG::NORMAL, 0, 1);
    // A slight blur makes grains a few pixels across instead of single-pixel speckle.
    cv::GaussianBlur(z, z, cv::Size(), 0.8);
    cv::Scalar mean, sd;
    cv::meanStdDev(z, mean, sd);
    // Rescales to mean 1 and standard deviation `amount`. Amount 0 gives a field of ones, meaning
    // even pencil.
    z = (z - mean[0]) * (amount / std::max(1e-6, sd[0])) + 1;
    // The clamp keeps some pencil in every grain (at least 0.15) and lets no grain darken more
    // than 1.4 times.
    cv::max(z, 0.15, z);
    cv::min(z, 1.4, z);
    return z;
}

// Back-and-forth strokes over a region: a pupil fills a bubble by hatching.
cv::Mat Hatch(const cv::Size& size, cv::Point2d centre, double strokePx, std::mt19937& rng)
{
    cv::Mat strokes(size, CV_8UC1, cv::Scalar(0));
    // Stroke angles lie at 20–70° or 110–160°, never near the horizontal or the vertical.
    const double angle = (Chance(rng, 0.5) ? Uniform(rng, 20, 70) : Uniform(rng, 110, 160)) * CV_PI / 180;
    const cv::Point2d u(std::cos(angle), std::sin(angle)), n(-u.y, u.x);
    // Lines reach the region's diagonal both ways from the centre, so they cross the whole region
    // at any angle.
    const double reach = std::hypot(size.width, size.height);
    // The spacing is 0.55–0.8 of the stroke width, so neighbouring strokes overlap and leave only
    // thin gaps.
    const double step = strokePx * Uniform(rng, 0.55, 0.8);
    const int thick = std::max(1, cvRound(strokePx));
    for (double o = -reach / 2; o <= reach / 2; o += step) {
        const double wobble = Uniform(rng, -0.15, 0.15) * step;
        const cv::Point2d m = centre + n * (o + wobble);
        // Each stroke's value of 200–255 is its pressure, 0.78–1 after conversion.
        cv::line(strokes, Fix(m - u * reach), Fix(m + u * reach), cv::Scalar(Uniform(rng, 200, 255)), thick, cv::LINE_AA,
            Shift);
    }
    cv::Mat f;
    strokes.convertTo(f, CV_32F, 1.0 / 255);
    return f;
}

// Grain is the amount handed to Grain(), Pen selects the even ballpoint deposit, and Ink holds
// Lay's per-channel factors.
struct Pencil {
    double StrokeMm = 0.5;
    double Grain = 0.2;
    bool Pen = false;
    cv::Vec3f Ink{0, 0, 0};
};

// A fill of bubble (x, y): `cover` of the bubble's area; a partial fill
// takes one side of it or a smaller patch off the middle.
void FillBubble(cv::Mat& img, const Layout& l, const GPressStyle& press, const Pencil& pencil, const GPupilMark& mark,
    std::mt19937& rng, bool erased, double residue)
{
    const double s = l.PxPerMm;
    const double rp = l.Row * s, lp = l.Lane * s;
    const cv::Point2d c = l.CellPx(mark.X, mark.Y);
    // The work area spans two row pitches by two lane pitches around the cell, clipped to the
    // image. It is empty when the cell lies off the drawing.
    const cv::Rect roi = cv::Rect(cvFloor(c.x - rp), cvFloor(c.y - lp), cvCeil(2 * rp) + 1, cvCeil(2 * lp) + 1)
        & cv::Rect(0, 0, img.cols, img.rows);
    if (roi.empty())
        return;
    const cv::Point2d lc = c - cv::Point2d(roi.x, roi.y);
    const double ha = press.BubbleAlong * rp / 2, hb = press.BubbleAcross * lp / 2;
    // Ovals and circles are filled as ellipses; boxes and brackets as rounded rectangles.
    const bool round = press.Bubble == GPressStyle::Oval || press.Bubble == GPressStyle::Circle;

    cv::Mat region(roi.size(), CV_8UC1, cv::Scalar(0));
    auto shape = [&](cv::Point2d at, double k) {
        if (round)
            FillEllipse(region, at, ha * k, hb * k, cv::Scalar(255), cv::FILLED);
        else
            FillShape(region, RoundedRect(at, ha * k, hb * k, 0.3), cv::Scalar(255));
    };
    const bool partial = mark.What == GPupilMark::Partial;
    if (partial && Chance(rng, 0.5)) {
        // A smaller patch, off the middle.
        const double k = std::sqrt(mark.Cover);
        const double slack = 1 - k;
        shape(lc + cv::Point2d(Uniform(rng, -slack, slack) * ha, Uniform(rng, -slack, slack) * hb), k);
    } else {
        // The whole bubble (a little over or under its outline), or one side of it.
        shape(lc, partial ? 1.0 : std::sqrt(mark.Cover));
        if (partial) {
            // A random direction phi is chosen, and every pixel's position along it goes into
            // `proj`.
            const double phi = Uniform(rng, 0, 2 * CV_PI);
            cv::Mat proj(region.size(), CV_32F);
            std::vector<float> inside;
            for (int y = 0; y < region.rows; ++y)
                for (int x = 0; x < region.cols; ++x) {
                    const float p = static_cast<float>((x - lc.x) * std::cos(phi) + (y - lc.y) * std::sin(phi));
                    proj.at<float>(y, x) = p;
                    if (region.at<unsigned char>(y, x) > 127)
                        inside.push_back(p);
                }
            if (!inside.empty()) {
                // The projection at the Cover quantile of the inside pixels is the cut: with 1000
                // inside pixels and Cover 0.6 it is the 601st smallest. Clearing every pixel
                // beyond the cut keeps the 60 % on one side. The min keeps the index in range when
                // Cover is 1 or more.
                const std::size_t at = std::min(inside.size() - 1, static_cast<std::size_t>(mark.Cover * inside.size()));
                std::nth_element(inside.begin(), inside.begin() + static_cast<long>(at), inside.end());
                const float cut = inside[at];
                region.setTo(0, proj > cut);
            }
        }
    }
    cv::Mat mask;
    region.convertTo(mask, CV_32F, 1.0 / 255);
    // Multiplying by the hatch leaves pencil only along the strokes and inside the shape.
    mask = mask.mul(Hatch(roi.size(), lc, pencil.StrokeMm * s, rng));
    double darkness = mark.Darkness;
    if (erased) {
        // What the eraser leaves: a faint smudge, a little wider than the fill.
        cv::GaussianBlur(mask, mask, cv::Size(), std::max(0.5, 0.25 * s));
        darkness = residue;
    }
    // Ballpoint deposits evenly, without grain. Pencil's deposit is broken up by Grain, and since
    // the grain can reach 1.4 it may go past `darkness`.
    cv::Mat deposit = pencil.Pen ? mask * std::min(0.95, darkness) : mask.mul(Grain(roi.size(), pencil.Grain, rng)) * darkness;
    // Capping the deposit at 0.95 leaves every pixel at least 5 % of its value.
    cv::min(deposit, 0.95, deposit);
    Lay(img, roi, deposit, pencil.Ink);
}

// A short pencil stroke at `mm` (card millimetres), `lengthMm` long.
void Tick(cv::Mat& img, const Layout& l, const Pencil& pencil, cv::Point2d mm, double angle, double lengthMm,
    double darkness, std::mt19937& rng)
{
    const double s = l.PxPerMm;
    const cv::Point2d c = l.Px(mm);
    // The work square's half side is half the stroke plus two stroke widths, so it holds the
    // stroke at any angle.
    const double half = lengthMm * s / 2 + 2 * pencil.StrokeMm * s;
    const cv::Rect roi = cv::Rect(cvFloor(c.x - half), cvFloor(c.y - half), cvCeil(2 * half) + 1, cvCeil(2 * half) + 1)
        & cv::Rect(0, 0, img.cols, img.rows);
    if (roi.empty())
        return;
    const cv::Point2d lc = c - cv::Point2d(roi.x, roi.y);
    const cv::Point2d u(std::cos(angle), std::sin(angle));
    cv::Mat stroke(roi.size(), CV_8UC1, cv::Scalar(0));
    // The stroke is 0.3–0.5 mm wide and is always laid with grain, as pencil.
    cv::line(stroke, Fix(lc - u * (lengthMm * s / 2)), Fix(lc + u * (lengthMm * s / 2)), cv::Scalar(255),
        std::max(1, cvRound(Uniform(rng, 0.3, 0.5) * s)), cv::LINE_AA, Shift);
    cv::Mat mask;
    stroke.convertTo(mask, CV_32F, 1.0 / 255);
    cv::Mat deposit = mask.mul(Grain(roi.size(), pencil.Grain, rng)) * darkness;
    cv::min(deposit, 0.95, deposit);
    Lay(img, roi, deposit, pencil.Ink);
}

// ---- what the pupil does --------------------------------------------------------------

struct Plan {
    // Marks holds what is drawn, erasures included. TrueMarks holds the (column, row) cells that
    // should read as marked.
    std::vector<GPupilMark> Marks;
    GMarks TrueMarks;
};

Plan PlanAnswers(const GForm& card, const GPupilStyle& style, double pencil, std::mt19937& rng)
{
    Plan plan;
    const std::vector<Question> questions = QuestionsOf(card);
    // Each fill's darkness is the pupil's pencil ± 0.04, kept within 0.3..0.95.
    auto dark = [&] { return std::clamp(pencil + Uniform(rng, -0.04, 0.04), 0.3, 0.95); };
    std::vector<cv::Point> erasures;
    for (const Question& q : questions) {
        const int n = static_cast<int>(q.Cells.size());
        // Type 'S' or 's' questions take one answer. Others take 1 + Pick(min(3, n)) answers: with
        // 5 options that is 1..3, with 2 options 1..2, so never more than n.
        const bool single = q.Type == 'S' || q.Type == 's';
        std::vector<int> order(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        int want = 0;
        if (!Chance(rng, style.BlankShare))
            want = single ? 1 : 1 + Pick(rng, std::min(3, n));
        // An unequal pair needs a single-answer question with a second option available.
        const bool unequal = single && n >= 2 && want == 1 && Chance(rng, style.UnequalShare);
        for (int k = 0; k < want; ++k) {
            const cv::Point cell = q.Cells[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
            GPupilMark m{GPupilMark::Fill, cell.x, cell.y, dark(), Uniform(rng, style.CoverMin, style.CoverMax), true};
            // Light is tested first, so a fill is Light, Partial or plain and never two of these.
            if (Chance(rng, style.LightShare)) {
                m.What = GPupilMark::Light;
                m.Darkness = Uniform(rng, 0.3, 0.42); // ~4.5..6 of 15 at the peak, ≥ 0.25 on average
            } else if (Chance(rng, style.PartialShare)) {
                m.What = GPupilMark::Partial;
                m.Cover = Uniform(rng, 0.5, 0.75);
            }
            plan.Marks.push_back(m);
        }
        if (unequal) {
            // Two answers to one question, one of them clearly lighter: about
            // level 4 next to a dark one, or two dark ones three levels apart.
            // Both were filled on purpose, so both are marks.
            GPupilMark& first = plan.Marks.back();
            // The second answer takes the next option in the shuffled order, so it differs from
            // the first.
            const cv::Point cell = q.Cells[static_cast<std::size_t>(order[1])];
            GPupilMark second{GPupilMark::Unequal, cell.x, cell.y, 0, Uniform(rng, 0.85, 1.0), true};
            if (Chance(rng, 0.5)) {
                // The first fill is kept at least 0.7 dark, and the second gets 0.3–0.36.
                first.Darkness = std::max(first.Darkness, 0.7);
                second.Darkness = Uniform(rng, 0.3, 0.36);
            } else {
                first.Darkness = Uniform(rng, 0.75, 0.88);
                // Here the second fill is 0.2 lighter, for example 0.8 next to 0.6.
                second.Darkness = first.Darkness - 0.2;
            }
            // The first mark becomes Unequal even if it was drawn Light or Partial, and its
            // darkness was replaced above.
            first.What = GPupilMark::Unequal;
            plan.Marks.push_back(second);
        }
        // An erased answer lies on an option not chosen in the end.
        const int used = want + (unequal ? 1 : 0);
        if (used < n && Chance(rng, style.ErasureShare))
            erasures.push_back(q.Cells[static_cast<std::size_t>(order[static_cast<std::size_t>(used)])]);
    }
    // Every planned mark counts as true, Light and Unequal included, keyed by ColumnOf(Y) and
    // RowOf(X).
    for (const GPupilMark& m : plan.Marks)
        plan.TrueMarks.insert({card.ColumnOf(m.Y), card.RowOf(m.X)});
    // A changed mind: the first answer rubbed out, leaving at most 15 % of the
    // pencil. A cell another block counts as marked is left alone.
    for (const cv::Point& e : erasures) {
        if (plan.TrueMarks.count({card.ColumnOf(e.y), card.RowOf(e.x)}))
            continue;
        // Erasures are appended after all marks, so they are drawn last. Their darkness is the
        // planned residue and their cover 0.85–1.05.
        plan.Marks.push_back({GPupilMark::Erased, e.x, e.y, pencil * Uniform(rng, 0.03, 0.15),
            Uniform(rng, 0.85, 1.05), false});
    }
    return plan;
}

// ---- the capture ---------------------------------------------------------------------

// How much of the light reaches each place on the page, worked out on a
// coarse grid (light changes slowly): one sample per `Coarse` pixels.
constexpr int Coarse = 8;

cv::Mat LightField(const cv::Size& size, const GCaptureStyle& cap, std::mt19937& rng)
{
    // The extra 2 samples each way let the interpolation in ToneAndLight read the next sample even
    // at the last pixel. A width of 1000 gives 127 samples, and pixel 999 reads samples 124 and
    // 125.
    const cv::Size small(size.width / Coarse + 2, size.height / Coarse + 2);
    cv::Mat f(small, CV_32F);
    const double cx = size.width / 2.0, cy = size.height / 2.0, half = std::hypot(cx, cy);
    const double ca = std::cos(cap.LightAngle), sa = std::sin(cap.LightAngle);
    // The shadow's edge: a line somewhere over the page, softly blurred.
    const double shadowAngle = Uniform(rng, 0, 2 * CV_PI);
    const double shadowAt = Uniform(rng, -0.6, 0.6) * half, soft = 0.08 * half;
    for (int y = 0; y < small.height; ++y) {
        float* row = f.ptr<float>(y);
        for (int x = 0; x < small.width; ++x) {
            const double dx = x * Coarse - cx, dy = y * Coarse - cy;
            const double along = (dx * ca + dy * sa) / half; // -1..1
            const double r2 = (dx * dx + dy * dy) / (half * half);
            // The light falls linearly by up to LightFall towards the far side and by up to
            // Vignette towards the corners. `along` and r2 are measured at sample points that
            // reach a little past the image, so they can slightly exceed 1.
            double v = 1 - cap.LightFall * (along + 1) / 2 - cap.Vignette * r2;
            if (cap.Shadow > 0) {
                const double d = dx * std::cos(shadowAngle) + dy * std::sin(shadowAngle) - shadowAt;
                // A logistic step: about half the shadow at the line and up to the full Shadow on
                // the side where d is positive. It changes over a width of 8 % of the half
                // diagonal.
                v -= cap.Shadow / (1 + std::exp(-d / soft));
            }
            // The floor of 0.05 keeps some light everywhere.
            row[x] = static_cast<float>(std::max(0.05, v));
        }
    }
    return f;
}

// The device's tone (paper white and black as it renders them) and the
// light, in one pass over the image.
void ToneAndLight(cv::Mat& image, const GCaptureStyle& cap, std::mt19937& rng)
{
    const bool lit = cap.LightFall > 0 || cap.Vignette > 0 || cap.Shadow > 0;
    // Without light, with White at 255 and with Black at 0 the pass would change nothing, so it is
    // skipped. The light field draws on `rng` only when some light is set.
    if (!lit && cap.White >= 255 && cap.Black <= 0)
        return;
    const cv::Size size = image.size();
    const cv::Mat light = lit ? LightField(size, cap, rng) : cv::Mat(size.height / Coarse + 2, size.width / Coarse + 2,
        CV_32F, cv::Scalar(1));
    // Pixel p becomes (Black + p·(White − Black)/255) × light. With White 240 and Black 20, paper
    // of 255 becomes 240 and ink of 0 becomes 20, and light 0.8 turns these into 192 and 16.
    const float gain = static_cast<float>((cap.White - cap.Black) / 255.0), lift = static_cast<float>(cap.Black);
    const int channels = image.channels();
    std::vector<float> row(static_cast<std::size_t>(light.cols));
    for (int y = 0; y < size.height; ++y) {
        // For each image row the two grid rows around it are mixed, then each pixel mixes two
        // neighbouring samples of that row. Together that is bilinear interpolation of the coarse
        // field.
        const int y0 = y / Coarse;
        const float t = float(y % Coarse) / Coarse;
        const float* a = light.ptr<float>(y0);
        const float* b = light.ptr<float>(y0 + 1);
        for (int j = 0; j < light.cols; ++j)
            row[static_cast<std::size_t>(j)] = a[j] + (b[j] - a[j]) * t;
        unsigned char* p = image.ptr<unsigned char>(y);
        for (int x = 0; x < size.width; ++x) {
            const int x0 = x / Coarse;
            const float u = float(x % Coarse) / Coarse;
            const float l = row[static_cast<std::size_t>(x0)] * (1 - u) + row[static_cast<std::size_t>(x0) + 1] * u;
            // Channels are interleaved, and every channel of a pixel gets the same light.
            for (int k = 0; k < channels; ++k, ++p)
                *p = cv::saturate_cast<unsigned char>((lift + gain * *p) * l);
        }
    }
}

} // namespace

// ---- public ------------------------------------------------------------------------------

std::string GPressStyle::Summary() const
{
    // Both name tables are indexed directly by the Flag and Bubble values. Their order must follow
    // the enums', which RandomPress's casts from Pick also rely on.
    static const char* flags[] = {"block", "bar", "oval"};
    static const char* bubbles[] = {"oval", "box", "brackets", "circle"};
    char text[320];
    // The mark's along size is printed in millimetres, as MarkAlong × RowPitchMm. snprintf
    // truncates any text longer than the buffer.
    std::snprintf(text, sizeof text,
        "rows %.2f mm lanes %.2f mm track→lane0 %.2f, mark %.2f×%.1f mm r%.1f, flag %s %.2f×%.2f, line %s %.2f, "
        "bubble %s %.2f×%.2f, print %.0f/%.0f/%.0f%s",
        RowPitchMm, LanePitchMm, TrackToLaneZero, MarkAlong * RowPitchMm, MarkAcrossMm, MarkRound, flags[Flag], FlagAlong,
        FlagAcross, Line == SolidBar ? "bar" : "dashes", LineWidth, bubbles[Bubble], BubbleAlong, BubbleAcross, SolidGrey,
        OutlineGrey, CharGrey, DropOut ? " drop-out" : "");
    return text;
}

std::string GCaptureStyle::Summary() const
{
    char text[320];
    std::snprintf(text, sizeof text,
        "%.0f dpi, %+.1f° +%d×90°, keystone %.2f %% (side %d), blur %.1f, noise %.1f, %s%d, light %.2f/%.2f/%.2f, "
        "white %.0f black %.0f, background %.0f%s",
        Dpi, RotateDeg, QuarterTurns, Keystone * 100, FarSide, BlurPx, Noise, Jpeg ? "JPEG " : "PNG", Jpeg, LightFall,
        Vignette, Shadow, White, Black, Background, Colour ? ", colour" : "");
    return text;
}

GPressStyle RandomPress(std::mt19937& rng, bool dropOut)
{
    // Every draw happens in a fixed order, and dropOut only adds draws at the end. One seed
    // therefore gives the same geometry with or without drop-out.
    GPressStyle p;
    p.RowPitchMm = Uniform(rng, 4.5, 6.0);
    p.LanePitchMm = Uniform(rng, 3.8, 5.5);
    p.TrackToLaneZero = Uniform(rng, 0.95, 1.45);
    p.MarginMm = Uniform(rng, 3.5, 8);
    p.MarkAlong = Chance(rng, 0.5) ? Uniform(rng, 0.3, 0.45) : Uniform(rng, 0.55, 0.65);
    // The track's marks stop short of lane 0's cells.
    const double room = 2 * (p.TrackToLaneZero - 0.5) * p.LanePitchMm - 0.4;
    p.MarkAcrossMm = std::min(room, Chance(rng, 0.5) ? Uniform(rng, 1.8, 2.6) : Uniform(rng, 3.3, 4.2));
    p.MarkRound = Chance(rng, 0.5) ? 0 : Uniform(rng, 0.3, 1);
    p.Bubble = static_cast<GPressStyle::BubbleShape>(Pick(rng, 4));
    switch (p.Bubble) {
    case GPressStyle::Oval:
        p.BubbleAlong = Uniform(rng, 0.6, 0.9);
        p.BubbleAcross = Uniform(rng, 0.5, 0.75);
        break;
    case GPressStyle::Box:
        p.BubbleAlong = Uniform(rng, 0.55, 0.85);
        p.BubbleAcross = Uniform(rng, 0.5, 0.8);
        break;
    case GPressStyle::Brackets:
        p.BubbleAlong = Uniform(rng, 0.6, 0.9);
        p.BubbleAcross = Uniform(rng, 0.55, 0.8);
        break;
    case GPressStyle::Circle: {
        // A circle's diameter d is 0.5–0.9 of the smaller pitch in millimetres. Dividing by each
        // pitch turns it into the shares that the drawing multiplies back, so both half axes come
        // out d/2.
        const double d = Uniform(rng, 0.5, 0.9) * std::min(p.RowPitchMm, p.LanePitchMm);
        p.BubbleAlong = d / p.RowPitchMm;
        p.BubbleAcross = d / p.LanePitchMm;
        break;
    }
    }
    p.Flag = static_cast<GPressStyle::FlagShape>(Pick(rng, 3));
    switch (p.Flag) {
    case GPressStyle::SmallBlock:
        p.FlagAlong = Uniform(rng, 0.55, 0.68);
        p.FlagAcross = Uniform(rng, 0.55, 0.68);
        break;
    case GPressStyle::Bar:
        p.FlagAlong = Uniform(rng, 0.85, 0.95);
        p.FlagAcross = Uniform(rng, 0.4, 0.5);
        if (Chance(rng, 0.5))
            std::swap(p.FlagAlong, p.FlagAcross);
        break;
    case GPressStyle::SolidOval:
        // A solid oval flag is never smaller than a bubble, nor below 0.6 × 0.55 of a cell.
        p.FlagAlong = std::max(0.6, p.BubbleAlong);
        p.FlagAcross = std::max(0.55, p.BubbleAcross);
        break;
    }
    p.Line = Chance(rng, 0.5) ? GPressStyle::SolidBar : GPressStyle::Dashes;
    p.LineWidth = Uniform(rng, 0.35, 0.7);
    p.OutlineMm = Uniform(rng, 0.12, 0.3);
    // Solids are the darkest print (0–70), outlines lighter (30–140) and characters lighter still
    // (120–200).
    p.SolidGrey = Uniform(rng, 0, 70);
    p.OutlineGrey = Uniform(rng, 30, 140);
    p.CharGrey = Uniform(rng, 120, 200);
    static const int fonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_PLAIN, cv::FONT_HERSHEY_DUPLEX,
        cv::FONT_HERSHEY_COMPLEX, cv::FONT_HERSHEY_TRIPLEX};
    p.Font = fonts[Pick(rng, 5)];
    p.CharHeight = Uniform(rng, 0.35, 0.6);
    p.PaperGrey = Uniform(rng, 232, 252);
    p.DropOut = dropOut;
    if (dropOut) {
        // A pink the grey conversion leaves light: outlines about 170..205 grey.
        const double r = Uniform(rng, 235, 252), g = Uniform(rng, 140, 190), b = Uniform(rng, 150, 200);
        // cv::Scalar holds BGR. The characters take the same pink, 20 lighter in blue and green,
        // capped at 250.
        p.OutlineColour = cv::Scalar(b, g, r);
        p.CharColour = cv::Scalar(std::min(250.0, b + 20), std::min(250.0, g + 20), r);
    }
    return p;
}

cv::Point2d GOtherSheet::CellCentre(double x, double y) const
{
    // Uses the same millimetre mapping as Layout::Mm. The homogeneous result is divided by q[2],
    // because CardToImage includes the capture's perspective.
    const double across = y >= 0 ? LaneZeroMm + y * LanePitchMm : TrackMm + (y + 1) * (LaneZeroMm - TrackMm);
    const cv::Vec3d q = CardToImage * cv::Vec3d(FirstRowMm + (x - 1) * RowPitchMm, across, 1);
    return {q[0] / q[2], q[1] / q[2]};
}

// The image displacement of one row pitch at (x, y), taken as a central difference, so the
// perspective's local scale is included.
cv::Point2d GOtherSheet::RowStep(double x, double y) const { return CellCentre(x + 0.5, y) - CellCentre(x - 0.5, y); }

cv::Point2d GOtherSheet::LaneStep(double x, double y) const { return CellCentre(x, y + 0.5) - CellCentre(x, y - 0.5); }

double GOtherSheet::CellsOff(double x, double y, cv::Point2d image) const
{
    // Splits the offset into row steps a and lane steps b by Cramer's rule and returns their
    // length in cells. For example, a 0.3 and b 0.4 give 0.5. A degenerate pair of steps returns
    // 1e9, which exceeds any sensible tolerance.
    const cv::Point2d d = image - CellCentre(x, y), r = RowStep(x, y), l = LaneStep(x, y);
    // d = a r + b l
    const double det = r.x * l.y - r.y * l.x;
    if (std::abs(det) < 1e-9)
        return 1e9;
    const double a = (d.x * l.y - d.y * l.x) / det, b = (r.x * d.y - r.y * d.x) / det;
    return std::hypot(a, b);
}

std::vector<cv::Point> CellsToFind(const GForm& card)
{
    std::vector<cv::Point> out;
    // Every printed bubble once, then the flag's cell, then each cell that a detect line covers.
    for (const Bubble& b : BubblesOf(card))
        out.push_back(b.Cell);
    if (card.FlagCommand)
        out.emplace_back(card.FlagCommand->X, card.FlagCommand->Y);
    for (const auto& line : card.DetectLines)
        for (int y = line->LowY(); y <= line->HighY(); ++y)
            out.emplace_back(line->X, y);
    return out;
}

GOtherSheet MakeOtherSheet(const GForm& card, const GPressStyle& press, const GPupilStyle* pupil,
    const GCaptureStyle& cap, std::mt19937& rng)
{
    GOtherSheet sheet;
    const Layout l = LayOut(card, press, cap.Dpi);
    sheet.RowPitchMm = l.Row;
    sheet.LanePitchMm = l.Lane;
    sheet.FirstRowMm = l.FirstRow;
    sheet.TrackMm = l.Track;
    sheet.LaneZeroMm = l.LaneZero;

    // ---- the printed card, flat
    const int type = cap.Colour ? CV_8UC3 : CV_8UC1;
    // The flat drawing's size is the card's size at the capture's dpi, rounded up.
    const cv::Size flatSize(cvCeil(l.Along * l.PxPerMm), cvCeil(l.Across * l.PxPerMm));
    const double paper = press.PaperGrey;
    // A colour capture gets paper with a little less blue and green than red, in BGR order, so the
    // paper looks slightly warm.
    cv::Mat flat(flatSize, type, cap.Colour ? cv::Scalar(paper - 6, paper - 2, paper) : cv::Scalar(paper));
    GPressStyle print = press;
    if (print.DropOut && !cap.Colour) {
        // A grey capture of drop-out print: the pink as its grey.
        auto grey = [](const cv::Scalar& c) { return 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2]; };
        print.DropOut = false;
        print.OutlineGrey = grey(press.OutlineColour);
        print.CharGrey = grey(press.CharColour);
    }
    PrintCard(flat, card, print, l);

    // ---- the pupil
    if (pupil) {
        Pencil pen;
        pen.StrokeMm = pupil->StrokeMm;
        pen.Grain = pupil->Grain;
        double darkness = Uniform(rng, pupil->PencilMin, pupil->PencilMax);
        // Ballpoint replaces the pupil's stroke and darkness.
        if (Chance(rng, pupil->PenShare)) {
            // Ballpoint: dark, even, blue-black; thin strokes close together.
            pen.Pen = true;
            pen.StrokeMm = 0.35;
            // Lay keeps more of the blue channel than of green and red, so the ink reads
            // blue-black in colour. In grey, ink 0 simply darkens.
            pen.Ink = cap.Colour ? cv::Vec3f(0.45f, 0.2f, 0.12f) : cv::Vec3f(0, 0, 0);
            darkness = Uniform(rng, 0.82, 0.9);
        }
        const Plan plan = PlanAnswers(card, *pupil, darkness, rng);
        for (const GPupilMark& m : plan.Marks) {
            // An erased mark is filled as graphite with the full fill's cover and then smudged in
            // FillBubble. The planned residue goes in as `residue`, which FillBubble uses as the
            // smudge's darkness.
            if (m.What == GPupilMark::Erased) {
                GPupilMark full = m;
                full.Darkness = darkness;
                Pencil graphite = pen;
                graphite.Pen = false; // nobody erases ballpoint
                graphite.Ink = cv::Vec3f(0, 0, 0);
                FillBubble(flat, l, press, graphite, full, rng, true, m.Darkness);
            } else {
                FillBubble(flat, l, press, pen, m, rng, false, 0);
            }
        }
        sheet.Drawn = plan.Marks;
        sheet.TrueMarks = plan.TrueMarks;

        // Ticks beside the timing track: a pencil checking off rows, a slip.
        const int ticks = pupil->TicksMin + Pick(rng, pupil->TicksMax - pupil->TicksMin + 1);
        Pencil graphite = pen;
        graphite.Pen = false;
        graphite.Ink = cv::Vec3f(0, 0, 0);
        // A card of one row gets no ticks. The gap case below needs two rows.
        for (int t = 0; t < ticks && card.Length() > 1; ++t) {
            const int x = 1 + Pick(rng, card.Length());
            const double length = Uniform(rng, 1.0, 2.0);
            const double half = press.MarkAcrossMm / 2;
            // Lane -1 is the track's centre line, and the row is jittered by up to 0.4 pitch.
            cv::Point2d mm = l.Mm(x + Uniform(rng, -0.4, 0.4), -1);
            double angle = Uniform(rng, 0, CV_PI);
            const double where = Uniform(rng, 0, 1);
            if (where < 0.5) {
                // Outside the track, in the margin.
                mm.y = l.Track - half - std::min(Uniform(rng, 0.6, 2.0), press.MarginMm - 1.2);
            } else if (where < 0.8) {
                // Between the track and the first lane.
                mm.y = l.Track + half + Uniform(rng, 0.5, 1.2);
            } else {
                // In the gap between two marks, off the track's centre line,
                // drawn across the track as a mark is.
                mm = l.Mm(std::min(x, card.Length() - 1) + 0.5, -1);
                mm.y += (Chance(rng, 0.5) ? 1 : -1) * Uniform(rng, 0.6, 1.0) * half;
                angle = CV_PI / 2 + Uniform(rng, -0.3, 0.3);
            }
            Tick(flat, l, graphite, mm, angle, length, darkness, rng);
            // Ticks are recorded at lane -1 with no cover, after all the planned marks.
            sheet.Drawn.push_back({GPupilMark::Tick, x, -1, darkness, 0, false});
        }
    }
    // Reading the true marks gives the record a correct reader must return. Without a pupil it is
    // the blank card's record.
    sheet.TrueRecord = ReadCard(card, sheet.TrueMarks).Record;

    // ---- the capture: stretch, turn, slant, place on the page
    const double angle = (cap.RotateDeg + 90.0 * cap.QuarterTurns) * CV_PI / 180;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // With y downwards this matrix turns the card counter-clockwise as seen. Stretch first
    // lengthens the flat drawing's x axis, which runs along the track.
    const cv::Matx33d turn(ca, sa, 0, -sa, ca, 0, 0, 0, 1); // counter-clockwise as seen, y down
    const cv::Matx33d stretch(1 + cap.Stretch, 0, 0, 0, 1, 0, 0, 0, 1);
    const cv::Matx33d affine = turn * stretch;
    const double w = flatSize.width, h = flatSize.height;
    // Pixel centres lie on integers, so the drawing's outer edges are at -0.5 and size − 0.5.
    const cv::Point2d corners[4] = {{-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}};
    cv::Point2f from[4], to[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d q = affine * cv::Vec3d(corners[k].x, corners[k].y, 1);
        // While `from` and `to` agree, the perspective step below is the identity.
        from[k] = to[k] = cv::Point2f(static_cast<float>(q[0]), static_cast<float>(q[1]));
    }
    if (cap.Keystone > 0) {
        // The far edge comes out shorter: its two corners move towards each
        // other by the keystone's share of the diagonal.
        const double diag = cv::norm(from[0] - from[2]);
        const double move = cap.Keystone * diag;
        // FarSide picks the edge from corner a to corner a + 1, counting from the top left of the
        // turned drawing and going clockwise. With a 2000 px diagonal and Keystone 0.01, each end
        // moves 20 px inwards, so that edge loses 40 px.
        const int a = cap.FarSide % 4, b = (a + 1) % 4;
        const cv::Point2f edge = from[b] - from[a];
        const cv::Point2f u = edge * static_cast<float>(1 / cv::norm(edge));
        to[a] += u * static_cast<float>(move);
        to[b] -= u * static_cast<float>(move);
        for (int k = 0; k < 4; ++k) {
            if (k == a || k == b || cap.CornerJitter <= 0)
                continue;
            // The other two corners wander by up to CornerJitter × move in a random direction.
            // This happens only with a keystone.
            const double phi = Uniform(rng, 0, 2 * CV_PI), r = Uniform(rng, 0, cap.CornerJitter * move);
            to[k] += cv::Point2f(static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)));
        }
    }
    // getPerspectiveTransform returns a 3×3 CV_64F matrix, whose nine doubles are copied into the
    // Matx.
    const cv::Matx33d slant(reinterpret_cast<const double*>(cv::getPerspectiveTransform(from, to).data));
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const cv::Point2f& p : to) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double margin = cap.PageMarginMm * l.PxPerMm;
    // The near margins are 0.6–1.4 of the page margin each way, so the card is rarely centred. The
    // far side gets exactly one margin.
    const double offX = margin * Uniform(rng, 0.6, 1.4), offY = margin * Uniform(rng, 0.6, 1.4);
    const cv::Matx33d place(1, 0, offX - minX, 0, 1, offY - minY, 0, 0, 1);
    const cv::Matx33d toImage = place * slant * affine;
    // CardToImage takes card millimetres to image pixels, and CellCentre relies on it.
    sheet.CardToImage = toImage * l.MmToPx();
    const cv::Size size(cvCeil(maxX - minX + offX + margin), cvCeil(maxY - minY + offY + margin));

    const double bg = cap.Background;
    // A scanner's lid is white; a desk a warm brown.
    const bool desk = bg < 230;
    cv::Mat image(size, type, cap.Colour && desk ? cv::Scalar(bg * 0.85, bg * 0.95, bg) : cv::Scalar(bg, bg, bg));
    if (desk) {
        // A desk or the scanner's open lid: not flat either.
        cv::Mat texture(cv::Size(std::max(1, size.width / 16), std::max(1, size.height / 16)), CV_8UC1);
        cv::RNG noise(rng());
        noise.fill(texture, cv::RNG::UNIFORM, 0, 24);
        cv::resize(texture, texture, size, 0, 0, cv::INTER_CUBIC);
        if (cap.Colour)
            cv::cvtColor(texture, texture, cv::COLOR_GRAY2BGR);
        cv::subtract(image, texture, image);
    }
    // The forward matrix maps drawing to image. BORDER_TRANSPARENT leaves the image's pixels
    // outside the card as they are, so the background stays.
    cv::warpPerspective(flat, image, cv::Mat(toImage), size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    // Frees the flat drawing before the large per-pixel passes.
    flat.release();

    // ---- the device's tone, light, focus, noise and file
    ToneAndLight(image, cap, rng);
    if (cap.BlurPx > 0)
        cv::GaussianBlur(image, image, cv::Size(), cap.BlurPx);
    if (cap.Noise > 0) {
        // Sensor noise, the same in every channel, of standard deviation
        // `Noise` (uniform: far cheaper to draw than normal, and the reading
        // cannot tell the two apart). Drawn row by row into a small buffer.
        cv::RNG draw(cap.Seed);
        // A uniform spread of ±σ√3 has standard deviation σ: Noise 4 gives ±6.93.
        const float half = static_cast<float>(cap.Noise * std::sqrt(3.0));
        cv::Mat noise(1, size.width, CV_32F);
        const int channels = image.channels();
        for (int y = 0; y < size.height; ++y) {
            draw.fill(noise, cv::RNG::UNIFORM, -half, half);
            const float* n = noise.ptr<float>(0);
            unsigned char* p = image.ptr<unsigned char>(y);
            for (int x = 0; x < size.width; ++x)
                for (int k = 0; k < channels; ++k, ++p)
                    *p = cv::saturate_cast<unsigned char>(*p + n[x]);
        }
    }
    // JPEG at the capture's quality, or otherwise PNG at compression level 1, which is lossless
    // and fast.
    if (cap.Jpeg > 0)
        cv::imencode(".jpg", image, sheet.Bytes, {cv::IMWRITE_JPEG_QUALITY, cap.Jpeg});
    else
        cv::imencode(".png", image, sheet.Bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    // The bytes are decoded back, so Grey is what a reader gets from the file, compression losses
    // included, together with any decoding error.
    const GDecoded decoded = DecodeImageBytes(sheet.Bytes);
    sheet.Grey = decoded.Grey;
    sheet.DecodeError = decoded.Error;
    return sheet;
}
