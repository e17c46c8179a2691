// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The format against the print: every printed cell the format names should
// hold its print, and every printed bubble should belong to a block.
#include "scan/ScanCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "model/Form.h"
#include "scan/Calibration.h"
#include "scan/CellLook.h"
#include "scan/Sheet.h"

namespace {

// How much ink tells print from paper: a bubble's outline and character
// over most of its cell. The flag and detection lines are solid by the rule
// the reading shares (PrintedSolid).
constexpr double BubblePart = 0.8, BubbleInk = 0.05;

std::string Num(int n) { return std::to_string(n); }

// Gives "3" for 3..3 and "3–5" for 3..5.
std::string Span(int lo, int hi) { return lo == hi ? Num(lo) : Num(lo) + "–" + Num(hi); }

// Builds the bracketed place. The source line is named only when it is positive, so 0 means no
// line.
std::string Where(int line, const std::string& place)
{
    std::string s = "（";
    if (line > 0)
        s += "第 " + Num(line) + " 行，";
    return s + place + "）";
}

// A caller's lookup, when given, overrides the object's own SourceLine.
int LineOf(const GCommand& obj, const GLineOf& lineOf) { return lineOf ? lineOf(obj) : obj.SourceLine; }

// Printable ASCII options are named by their character; any other character gets a placeholder.
std::string OptionName(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > ' ' && u < 0x7F ? std::string(1, c) : "第 ? 个";
}

// The blank card's ink, every cell looked at once.
struct CardInk {
    // Ink and Map are held by reference, so a CardInk must not outlive them. Wide covers every
    // cell of the card, x-major: with Width 10, cell (3, 4) sits at (3-1)*10 + (4-1) = 23.
    const cv::Mat& Ink;
    const GCardMap& Map;
    int Length, Width;
    std::vector<double> Wide; // each cell's ink over a bubble's part of it, row by row

    CardInk(const cv::Mat& ink, const GCardMap& map, int length, int width) : Ink(ink), Map(map), Length(length), Width(width)
    {
        std::vector<cv::Point> all;
        for (int x = 1; x <= length; ++x)
            for (int y = 1; y <= width; ++y)
                all.emplace_back(x, y);
        // One call measures every cell, so later lookups cost nothing.
        Wide = CellsInk(ink, map, all, BubblePart);
    }
    bool On(int x, int y) const { return x >= 1 && x <= Length && y >= 1 && y <= Width; }
    std::size_t At(int x, int y) const { return static_cast<std::size_t>((x - 1) * Width + (y - 1)); }
    bool Printed(int x, int y) const { return Wide[At(x, y)] >= BubbleInk; }
};

using Cells = std::set<std::pair<int, int>>;

// The flag's cell must hold solid print.
void CheckFlag(const CardInk& look, const GForm& card, const GLineOf& lineOf, Cells* covered,
    std::vector<GScanFinding>* found)
{
    // A flag outside the card is skipped entirely and is not marked covered.
    const GCommandT* flag = card.FlagCommand.get();
    if (!flag || !look.On(flag->X, flag->Y))
        return;
    // The cell is marked covered before it is tested, so a weak flag is not reported a second time
    // as uncovered print.
    covered->insert({flag->X, flag->Y});
    if (PrintedSolid(look.Ink, look.Map, flag->X, flag->Y, gsheet::SolidInk(card)))
        return;
    const int line = LineOf(*flag, lineOf);
    found->push_back({GScanIssue::FlagNotSolid, GSeverity::Problem, flag, line, {cv::Point(flag->X, flag->Y)},
        "格式标志 " + std::string(1, flag->FormatLetter) + Where(line, "X " + Num(flag->X) + "，Y " + Num(flag->Y))
            + "的格子在图像上不是实心的印刷标志"});
}

// Every cell of each detection line must hold solid print; the weak ones
// are named as runs of lanes.
void CheckLines(const CardInk& look, const GForm& card, const GLineOf& lineOf, Cells* covered,
    std::vector<GScanFinding>* found)
{
    const double solidInk = gsheet::SolidInk(card);
    for (const auto& m : card.DetectLines) {
        std::vector<cv::Point> weak;
        for (int y = m->LowY(); y <= m->HighY(); ++y)
            if (look.On(m->X, y)) {
                covered->insert({m->X, y});
                if (!PrintedSolid(look.Ink, look.Map, m->X, y, solidInk))
                    weak.emplace_back(m->X, y);
            }
        if (weak.empty())
            continue;
        std::string runs;
        // Weak cells come in rising y, so each maximal run of consecutive y values becomes one
        // span. For example, y 3, 4, 5, 8 gives 3–5 and 8.
        for (std::size_t i = 0; i < weak.size();) {
            std::size_t j = i;
            while (j + 1 < weak.size() && weak[j + 1].y == weak[j].y + 1)
                ++j;
            runs += (runs.empty() ? "" : "、") + Span(weak[i].y, weak[j].y);
            i = j + 1;
        }
        const int line = LineOf(*m, lineOf);
        found->push_back({GScanIssue::LineNotSolid, GSeverity::Problem, m.get(), line, weak,
            "检测线" + Where(line, "X " + Num(m->X) + "，Y " + Num(m->Y1) + "–" + Num(m->Y2)) + "有 "
                + Num(static_cast<int>(weak.size())) + " 格在图像上不是实心的：Y " + runs});
    }
}

// Every option cell of each block must have a bubble printed under it.
void CheckBlocks(const CardInk& look, const GForm& card, const GLineOf& lineOf, Cells* covered,
    std::vector<GScanFinding>* found)
{
    const GRect onCard{1, 1, look.Length, look.Width};
    for (const auto& block : card.Blocks) {
        const GCommandD* data = card.FindDataset(block->DatasetNo);
        if (!data)
            continue;
        const std::string& chars = data->Chars;
        // Per question, the options whose cell holds no print.
        std::map<int, std::string> missing;
        std::vector<cv::Point> cells;
        int options = 0;
        // q counts questions from 0, hence q + 1 below. Blank characters are gaps in the row: they
        // are neither covered nor counted as options.
        block->ForEachCellIn(static_cast<int>(chars.size()), onCard, [&](int q, int j, int x, int y) {
            const char c = chars[static_cast<std::size_t>(j)];
            if (c == ' ')
                return;
            covered->insert({x, y});
            ++options;
            if (!look.Printed(x, y)) {
                std::string& names = missing[q + 1];
                names += (names.empty() ? "" : "、") + OptionName(c);
                cells.emplace_back(x, y);
            }
        });
        if (cells.empty())
            continue;
        const int line = LineOf(*block, lineOf);
        std::string text = "数据块" + Where(line, "X " + Num(block->X) + "，Y " + Num(block->Y));
        // When no option cell of the block holds print, one summary replaces the per-question
        // list.
        if (static_cast<int>(cells.size()) == options) {
            text += "的选项格下面都没有印刷的选项";
        } else {
            // Questions that miss the same options are named together.
            text += "有选项格下面没有印刷的选项：";
            std::string parts;
            for (auto it = missing.begin(); it != missing.end();) {
                auto last = it;
                // Merges neighbouring questions whose missing options read the same. Questions 2,
                // 3 and 4 missing A, then 5 missing B, give 2–4 A and 5 B. The map's key order
                // keeps the questions ascending.
                for (auto next = std::next(it); next != missing.end() && next->first == last->first + 1 && next->second == it->second; ++next)
                    last = next;
                parts += (parts.empty() ? "" : "；") + std::string("第 ") + Span(it->first, last->first) + " 题 " + it->second;
                it = std::next(last);
            }
            text += parts;
        }
        found->push_back({GScanIssue::MissingBubbles, GSeverity::Problem, block.get(), line, cells, text});
    }
}

// Print that no object covers, in runs of touching cells.
void FindUncovered(const CardInk& look, const Cells& covered, std::vector<GScanFinding>* found)
{
    const int length = look.Length, width = look.Width;
    // Marks cells already put in a run, so each uncovered printed cell lands in exactly one run.
    std::vector<char> seen(look.Wide.size(), 0);
    for (int x = 1; x <= length; ++x)
        for (int y = 1; y <= width; ++y) {
            if (seen[look.At(x, y)] || !look.Printed(x, y) || covered.count({x, y}))
                continue;
            std::vector<cv::Point> run{cv::Point(x, y)};
            seen[look.At(x, y)] = 1;
            // Breadth-first flood over the four neighbours. Indexing, not iterators, is used
            // because push_back may reallocate run while it is walked.
            for (std::size_t i = 0; i < run.size(); ++i)
                for (const cv::Point d : {cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)}) {
                    const cv::Point n = run[i] + d;
                    if (look.On(n.x, n.y) && !seen[look.At(n.x, n.y)] && look.Printed(n.x, n.y) && !covered.count({n.x, n.y})) {
                        seen[look.At(n.x, n.y)] = 1;
                        run.push_back(n);
                    }
                }
            // The bounds start inverted so that the first cell sets them.
            int x0 = length, x1 = 1, y0 = width, y1 = 1;
            for (const cv::Point& p : run) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            // Sorted by x then y so the listed cells come out in a fixed order.
            std::sort(run.begin(), run.end(), [](const cv::Point& a, const cv::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
            found->push_back({GScanIssue::UncoveredBubbles, GSeverity::Note, nullptr, 0, run,
                "印刷的选项没有数据块覆盖：X " + Span(x0, x1) + "，Y " + Span(y0, y1) + "（" + Num(static_cast<int>(run.size())) + " 格）"});
        }
}

} // namespace

std::vector<GScanFinding> CheckAgainstInk(const cv::Mat& ink, const GCardMap& map,
    const GForm& card, const GLineOf& lineOf)
{
    std::vector<GScanFinding> found;
    const int length = card.Length(), width = card.Width();
    // Without ink, a valid map or a card of positive size, nothing is checked and the result is
    // empty.
    if (ink.empty() || !map.Valid() || length <= 0 || width <= 0)
        return found;
    const CardInk look(ink, map, length, width);
    Cells covered;
    CheckFlag(look, card, lineOf, &covered, &found);
    CheckLines(look, card, lineOf, &covered, &found);
    CheckBlocks(look, card, lineOf, &covered, &found);
    std::stable_sort(found.begin(), found.end(), [](const GScanFinding& a, const GScanFinding& b) { return a.Line < b.Line; });
    FindUncovered(look, covered, &found);
    return found;
}

std::vector<GScanFinding> CheckAgainstScan(const cv::Mat& grey, const GCardMap& map,
    const GForm& card, const GLineOf& lineOf)
{
    // The grey scan is turned into ink with InkImage before the same checks run.
    return CheckAgainstInk(InkImage(grey), map, card, lineOf);
}
