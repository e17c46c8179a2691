// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/CellLook.h"
#include "scan/Image.h"
#include "scan/Proof.h"

namespace {

constexpr double Scale = 15; // the reader's grey levels run 0..15

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Velquor measures a cell's ink with the image library's one measure: the
// mean ink over the middle half of the cell, along and across the track,
// against the paper around it (so uneven lighting is taken out), with the
// darkest print of the sheet as full ink.
constexpr double InnerPart = 0.5;

struct Measurer {
    cv::Mat Ink; // InkImage of the sheet, at the size the map is for
    GCardMap Map;

    double At(double x, double y) const { return CellInk(Ink, Map, x, y, InnerPart); }
    std::vector<double> At(const std::vector<cv::Point>& cells) const
    {
        return CellsInk(Ink, Map, cells, InnerPart);
    }
};

// The sheet's ink on a copy made smaller by a whole factor, so that a cell
// keeps a dozen pixels or more across: a mean over a cell's middle loses
// nothing by it, and the sheet's ink costs a fraction of the full image.
Measurer MeasureOn(const cv::Mat& grey, const GCardMap& map)
{
    double cell = map.LanePitch;
    if (map.Rows.size() > 1)
        cell = std::min(cell, cv::norm(map.Rows.back() - map.Rows.front()) / (map.Rows.size() - 1));
    const int k = std::max(1, static_cast<int>(cell / 12));
    if (k == 1)
        return Measurer{InkImage(grey), map};
    cv::Mat small;
    // Whole blocks of k x k pixels only (the last few columns and lines hold
    // no cell), so that OpenCV averages them by its quick whole-factor path.
    const cv::Size size(grey.cols / k, grey.rows / k);
    cv::resize(grey(cv::Rect(0, 0, size.width * k, size.height * k)), small, size, 0, 0, cv::INTER_AREA);
    return Measurer{InkImage(small), map.Scaled(1.0 / k)};
}

// One option cell of a question.
struct OptionCell {
    int Column, Row;
    double Ink = 0, Level = 0;
};

struct Question {
    char Type = 'S';
    int Place = 0;
    std::string Options;
    std::vector<std::vector<OptionCell>> Cells; // per option: every cell that shows it (blocks may overlap)
};

// The questions of `card` in reading order, as ReadCard forms them: a block
// of digit count 0 and the blocks after it up to one of count 1 are one question.
std::vector<Question> QuestionsOf(const GForm& card)
{
    const std::size_t n = card.Blocks.size();
    std::vector<std::vector<Question>> perBlock(n);
    for (std::size_t b = 0; b < n; ++b) {
        const GCommandF& block = *card.Blocks[b];
        const int count = block.DigitCount == 0 ? 1 : std::max(0, block.DigitCount);
        const GCommandD* ds = card.FindDataset(block.DatasetNo);
        Question blank;
        blank.Type = block.QuestionType;
        std::vector<int> option;
        if (ds)
            for (char ch : ds->Chars) {
                option.push_back(ch == ' ' ? -1 : static_cast<int>(blank.Options.size()));
                if (ch != ' ')
                    blank.Options += ch;
            }
        blank.Cells.resize(blank.Options.size());
        perBlock[b].assign(static_cast<std::size_t>(count), blank);
        if (!ds)
            continue;
        WalkBlockCells(card, block, [&](int q, int o, int c, int r) {
            const int i = option[static_cast<std::size_t>(o)];
            if (i < 0 || q >= count)
                return;
            perBlock[b][static_cast<std::size_t>(q)].Cells[static_cast<std::size_t>(i)].push_back({c, r});
        });
    }
    std::vector<Question> out;
    for (std::size_t b = 0; b < n;) {
        if (card.Blocks[b]->DigitCount != 0) {
            for (Question& q : perBlock[b])
                out.push_back(std::move(q));
            ++b;
            continue;
        }
        std::size_t end = b + 1;
        while (end < n && card.Blocks[end]->DigitCount == 0)
            ++end;
        if (end < n && card.Blocks[end]->DigitCount == 1)
            ++end;
        Question joined;
        joined.Type = card.Blocks[b]->QuestionType;
        for (std::size_t m = b; m < end; ++m) {
            Question& q = perBlock[m].front();
            joined.Options += q.Options;
            joined.Cells.insert(joined.Cells.end(), q.Cells.begin(), q.Cells.end());
        }
        out.push_back(std::move(joined));
        b = end;
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].Place = static_cast<int>(i) + 1;
    return out;
}

std::string Fixed1(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

GForm* CardWithLetter(const GFormFile& file, char letter)
{
    for (const auto& card : file.Forms)
        if (card->Letter() == letter)
            return card.get();
    return nullptr;
}

bool Sized(const GForm* card) { return card && card->SizeCommand && card->Length() > 0 && card->Width() > 0; }

// The formats a sheet may be: the lettered ones with a size, else the
// common format (a file of one format without a flag).
std::vector<const GForm*> Candidates(const GFormFile& file)
{
    std::vector<const GForm*> cards;
    for (const auto& card : file.Forms)
        if (Sized(card.get()))
            cards.push_back(card.get());
    if (cards.empty() && Sized(file.CommonForm.get()))
        cards.push_back(file.CommonForm.get());
    return cards;
}

// The default format first: the track is fitted to its print before any other's.
std::vector<const GForm*> CalibrationOrder(const GFormFile& file)
{
    std::vector<const GForm*> cards = Candidates(file);
    if (file.ECommand)
        if (const GForm* def = CardWithLetter(file, file.ECommand->DefaultLetter)) {
            auto it = std::find(cards.begin(), cards.end(), def);
            if (it != cards.end())
                std::rotate(cards.begin(), it, it + 1);
        }
    return cards;
}

char Reported(const GFormFile& file, char letter)
{
    if (file.XCommand && letter && file.XCommand->FromLetter == letter)
        return file.XCommand->ToLetter;
    return letter;
}

std::string Letters(const std::vector<const GForm*>& cards)
{
    std::string s;
    for (const GForm* c : cards) {
        if (!s.empty())
            s += "、";
        s += c->Letter();
    }
    return s;
}

// The usable fit of the sheet: to the default format's print first, then to
// the others'; the first fit without doubt wins, else the first usable one.
bool Fit(const cv::Mat& grey, const std::vector<const GForm*>& order, GCalibration* out,
    const GForm** fittedTo)
{
    bool have = false;
    std::string firstReason;
    for (const GForm* card : order) {
        GCalibration cal = Calibrate(grey, *card);
        if (cal.Report.Usable && cal.Map.Valid() && !cal.Report.Doubtful) {
            *out = std::move(cal);
            *fittedTo = card;
            return true;
        }
        if (cal.Report.Usable && cal.Map.Valid() && !have) {
            *out = std::move(cal);
            *fittedTo = card;
            have = true;
        } else if (firstReason.empty()) {
            firstReason = cal.Report.Reason;
        }
    }
    if (!have)
        out->Report.Reason = firstReason;
    return have;
}

} // namespace

const char* StatusWord(GSheetStatus status)
{
    switch (status) {
    case GSheetStatus::Ok: return "ok";
    case GSheetStatus::Doubtful: return "doubtful";
    default: return "failed";
    }
}

std::string GQuestionDoubt::Text() const
{
    std::string s = "第 " + std::to_string(Place) + " 题";
    for (std::size_t i = 0; i < Options.size() && i < Levels.size(); ++i)
        s += std::string(" ") + Options[i] + " " + Fixed1(Levels[i]);
    if (!Why.empty())
        s += "（" + Why + "）";
    return s;
}

std::string GSheetReading::Detail() const
{
    std::string s;
    if (!Reason.empty())
        s = Reason;
    for (const GQuestionDoubt& d : Doubts) {
        if (!s.empty())
            s += "；";
        s += d.Text();
    }
    return s;
}

namespace gsheet {

Grey GreyOf(const GForm& card)
{
    const GCommandG* g = card.GreyCommand.get();
    if (!g && card.CommonForm && card.CommonForm != &card)
        g = card.CommonForm->GreyCommand.get();
    Grey grey;
    if (g) {
        grey.Check = g->CheckGrey;
        grey.Point = g->PointGrey;
        grey.Single = g->SingleGrey;
        grey.Multi = g->MultiGrey;
    }
    return grey;
}

double SolidInk(const GForm& card)
{
    return std::max<double>(SolidLevel, GreyOf(card).Check) / Scale;
}

double InkAt(const cv::Mat& grey, const GCardMap& map, double x, double y)
{
    return CellInk(InkImage(grey), map, x, y, InnerPart);
}

} // namespace gsheet

GBlankCard::GBlankCard(const cv::Mat& grey, const GFormFile& file)
{
    if (grey.empty())
        return;
    for (const GForm* card : Candidates(file)) {
        const GCalibration cal = Calibrate(grey, *card);
        if (cal.Report.Usable && cal.Map.Valid())
            Measure(grey, *card, cal.Map);
    }
}

GBlankCard::GBlankCard(const cv::Mat& grey, const GForm& card, const GCardMap& map)
{
    if (!grey.empty() && grey.type() == CV_8UC1 && map.Valid() && Sized(&card))
        Measure(grey, card, map);
}

void GBlankCard::Measure(const cv::Mat& grey, const GForm& card, const GCardMap& map)
{
    const Measurer m = MeasureOn(grey, map);
    std::vector<std::pair<int, int>> grid;
    std::vector<cv::Point> cells;
    for (const Question& q : QuestionsOf(card))
        for (const auto& option : q.Cells)
            for (const OptionCell& c : option) {
                grid.emplace_back(c.Column, c.Row);
                cells.emplace_back(card.CardX(c.Row), card.CardY(c.Column));
            }
    const std::vector<double> inks = m.At(cells);
    auto& own = ink_[&card];
    for (std::size_t i = 0; i < grid.size(); ++i)
        own[grid[i]] = inks[i];
}

const GBlankCard* GSheetOptions::BlankOf(const GForm* card) const
{
    const auto it = Blanks.find(card);
    if (it != Blanks.end() && it->second && it->second->Has(card))
        return it->second;
    return Blank && Blank->Has(card) ? Blank : nullptr;
}

bool GBlankCard::InkAt(const GForm* card, int column, int row, double* ink) const
{
    const auto it = ink_.find(card);
    if (it == ink_.end())
        return false;
    const auto cell = it->second.find({column, row});
    if (cell == it->second.end())
        return false;
    *ink = cell->second;
    return true;
}

namespace {

// The first of a card's detection lines that is not all there, printed
// solid cell by cell (PrintedSolid in scan/CellLook.h, the rule the check
// against the blank card uses too); -1 when every one is.
int BrokenLine(const GForm& card, const GCardMap& map, const Measurer& measure)
{
    for (std::size_t i = 0; i < card.DetectLines.size(); ++i) {
        const GCommandM& m = *card.DetectLines[i];
        bool whole = m.X >= 1 && m.X <= map.Length();
        for (int y = m.LowY(); whole && y <= m.HighY(); ++y)
            whole = PrintedSolid(measure.Ink, measure.Map, m.X, y, gsheet::SolidInk(card));
        if (!whole)
            return static_cast<int>(i);
    }
    return -1;
}

// The format of the sheet: the one whose flag is printed solid, else the
// file's default. Null, with the reason and its code, when none can be told.
const GForm* ChooseFormat(const GFormFile& file, const GCardMap& map, const Measurer& measure, std::string* why,
    GSheetReason* code)
{
    std::vector<const GForm*> flagged;
    for (const GForm* card : Candidates(file)) {
        const GCommandT* t = card->FlagCommand.get();
        if (!t || t->X < 1 || t->X > map.Length())
            continue;
        if (PrintedSolid(measure.Ink, measure.Map, t->X, t->Y, gsheet::SolidInk(*card)))
            flagged.push_back(card);
    }
    // Where one format prints a bubble on the cell that is another's flag, a
    // filled bubble can pass for that flag. Then the sheet's print decides:
    // a format whose own detection lines are not all there is not this sheet;
    // failing that, the flag must fill its cell's corners, which a pencil
    // fill inside an oval does not.
    if (flagged.size() > 1) {
        std::vector<const GForm*> whole;
        for (const GForm* card : flagged)
            // Another length: its lines are looked at once it is chosen.
            if (card->Length() != map.Length() || BrokenLine(*card, map, measure) < 0)
                whole.push_back(card);
        if (!whole.empty())
            flagged = whole;
    }
    if (flagged.size() > 1) {
        std::vector<const GForm*> kept;
        for (const GForm* card : flagged) {
            const GCommandT& t = *card->FlagCommand;
            bool bubbleThere = false;
            for (const GForm* other : flagged)
                if (other != card)
                    for (const GPrintedCell& b : PrintedBubbles(*other))
                        bubbleThere = bubbleThere || (b.X == t.X && b.Y == t.Y);
            if (!bubbleThere || FlagFillsCorners(measure.Ink, measure.Map, t.X, t.Y))
                kept.push_back(card);
        }
        if (!kept.empty())
            flagged = kept;
    }
    if (flagged.size() > 1) {
        *why = "格式不明：" + Letters(flagged) + " 的标志都是实心";
        *code = GSheetReason::AmbiguousFlag;
        return nullptr;
    }
    if (flagged.size() == 1)
        return flagged.front();
    const GForm* card = nullptr;
    const std::vector<const GForm*> all = Candidates(file);
    if (all.size() == 1 && !all.front()->FlagCommand)
        card = all.front(); // one format without a flag: nothing to choose
    else if (file.ECommand)
        card = CardWithLetter(file, file.ECommand->DefaultLetter);
    if (!card || !Sized(card)) {
        *why = "没有实心的格式标志，也没有可用的默认格式";
        *code = GSheetReason::NoFlag;
        return nullptr;
    }
    return card;
}

// The card's questions with the ink of every option cell, each cell
// measured once however many blocks show it.
std::vector<Question> MeasureQuestions(const GForm& card, const Measurer& measure)
{
    std::vector<Question> questions = QuestionsOf(card);
    std::map<std::pair<int, int>, std::size_t> index;
    std::vector<cv::Point> cells;
    for (const Question& q : questions)
        for (const auto& option : q.Cells)
            for (const OptionCell& c : option)
                if (index.emplace(std::make_pair(c.Column, c.Row), cells.size()).second)
                    cells.emplace_back(card.CardX(c.Row), card.CardY(c.Column));
    const std::vector<double> inks = measure.At(cells);
    for (Question& q : questions)
        for (auto& option : q.Cells)
            for (OptionCell& c : option)
                c.Ink = inks[index[{c.Column, c.Row}]];
    return questions;
}

// Each cell's level: its ink beyond the blank card's print. Without a blank
// image, Velquor's own estimate of that print: a bubble's print depends on
// its character alone, and most bubbles of a
// sheet are not filled, so each character's print is the lightest of the
// cells printed with it; in a group of 20 or more, the lightest quarter's
// top, which sits among the unfilled cells rather than at their noise's
// lighter end. A character whose every bubble is filled shows up far darker
// (3 levels) than the characters' middle print: it takes the darkest
// print of the others.
void SetLevels(std::vector<Question>& questions, const GForm& card, const GBlankCard* measured)
{
    std::map<char, std::vector<double>> byChar;
    for (const Question& q : questions)
        for (std::size_t o = 0; o < q.Cells.size(); ++o)
            for (const OptionCell& c : q.Cells[o])
                byChar[q.Options[o]].push_back(c.Ink);
    std::map<char, double> blankOf;
    for (auto& [ch, inks] : byChar) {
        const std::size_t k = inks.size() >= 20 ? inks.size() / 4 : 0;
        std::nth_element(inks.begin(), inks.begin() + static_cast<long>(k), inks.end());
        blankOf[ch] = inks[k];
    }
    if (!blankOf.empty()) {
        std::vector<double> all;
        for (const auto& [ch, blank] : blankOf)
            all.push_back(blank);
        std::sort(all.begin(), all.end());
        const double median = all[all.size() / 2], limit = median + 3 / Scale;
        double printed = median;
        for (double b : all)
            if (b <= limit)
                printed = std::max(printed, b);
        for (auto& [ch, blank] : blankOf)
            if (blank > limit)
                blank = printed;
    }
    for (Question& q : questions)
        for (std::size_t o = 0; o < q.Cells.size(); ++o)
            for (OptionCell& c : q.Cells[o]) {
                double blank = blankOf[q.Options[o]];
                if (measured)
                    measured->InkAt(&card, c.Column, c.Row, &blank);
                blank = std::min(blank, 0.9);
                c.Level = Scale * Clamp01((c.Ink - blank) / (1 - blank));
            }
}

// The marks, by Velquor's own rule (what the reader does with its grey
// levels is not known):
//  - A cell is marked from the sheet's mark level on: the card's
//    信息点识别灰度, or a quarter of the level a clear mark reaches on
//    this sheet when that is higher. A student's pencil is the sheet's own
//    yardstick: an erasure keeps at most about a seventh of it and stays
//    below, a deliberate light fill keeps a third of it and more and counts.
//  - No mark above that level is ever dropped for being lighter than
//    another: one hand's pencil varies by more than the adjustments.
//    Relative darkness only raises doubt, and only in a single-choice
//    question, where a second mark under half the darkness of the first
//    (and more than the 单选识别灰度 below it) may be an answer poorly
//    erased and changed. In the other kinds several marks are the point,
//    and a lighter one is a lighter or partial fill.
//  - A cell raises doubt only where the record could be wrong: a level
//    within a little of the mark level whose other side would change the
//    record. A near cell that cannot change it (an erasure beside the
//    answer of a question read the same either way) raises none.
struct MarkReading {
    std::vector<std::vector<double>> Levels; // per question, per option: its darkest cell
    double MarkLevel = 0;
    GMarks Marks;
};

// The sheet's mark level and the cells at or above it.
MarkReading ReadMarks(const std::vector<Question>& questions, const gsheet::Grey& g)
{
    MarkReading out;
    out.Levels.resize(questions.size());
    std::vector<double> clear;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        out.Levels[i].assign(q.Cells.size(), 0.0);
        for (std::size_t o = 0; o < q.Cells.size(); ++o)
            for (const OptionCell& c : q.Cells[o])
                out.Levels[i][o] = std::max(out.Levels[i][o], c.Level);
        const double darkest = out.Levels[i].empty() ? 0 : *std::max_element(out.Levels[i].begin(), out.Levels[i].end());
        if (darkest >= gsheet::ClearMark)
            clear.push_back(darkest);
    }
    out.MarkLevel = g.Point;
    if (clear.size() >= 3) {
        std::nth_element(clear.begin(), clear.begin() + static_cast<long>(clear.size() / 2), clear.end());
        out.MarkLevel = std::max(out.MarkLevel, gsheet::MarkShare * clear[clear.size() / 2]);
    }
    std::map<std::pair<int, int>, double> levelOf;
    for (const Question& q : questions)
        for (const auto& cells : q.Cells)
            for (const OptionCell& c : cells) {
                double& l = levelOf[{c.Column, c.Row}];
                l = std::max(l, c.Level);
            }
    for (const auto& [key, level] : levelOf)
        if (level >= out.MarkLevel)
            out.Marks.insert(key);
    return out;
}

// The questions in doubt, each with why, and the cells in doubt: only where
// the record could be wrong.
std::vector<GQuestionDoubt> FindDoubts(const GForm& card, const std::vector<Question>& questions, const MarkReading& read,
    const gsheet::Grey& g, const std::string& record, std::map<std::pair<int, int>, bool>* doubtful)
{
    // Would the record read otherwise with this cell on its other side?
    auto decides = [&](const std::pair<int, int>& key) {
        GMarks other = read.Marks;
        if (!other.erase(key))
            other.insert(key);
        return ReadCard(card, other).Record != record;
    };
    std::vector<GQuestionDoubt> doubts;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        const std::vector<double>& levels = read.Levels[i];
        const bool single = q.Type == 'S' || q.Type == 's';
        std::string why;
        GSheetReason code = GSheetReason::NearThreshold;
        double darkest = 0;
        for (double l : levels)
            if (l >= read.MarkLevel)
                darkest = std::max(darkest, l);
        for (std::size_t o = 0; o < q.Cells.size(); ++o) {
            const double l = levels[o];
            const bool near = std::abs(l - read.MarkLevel) < gsheet::NearMark;
            const bool uneven = single && l >= read.MarkLevel && darkest - l > std::max<double>(g.Single, darkest / 2);
            if (!near && !uneven)
                continue;
            bool matters = false;
            for (const OptionCell& c : q.Cells[o])
                matters = matters || decides({c.Column, c.Row});
            if (!matters)
                continue;
            for (const OptionCell& c : q.Cells[o])
                (*doubtful)[{c.Column, c.Row}] = true;
            if (why.empty()) {
                why = near ? "接近识别灰度" : "单选题的第二个涂点不到最深一个的一半，可能擦后改答";
                code = near ? GSheetReason::NearThreshold : GSheetReason::DoubleMark;
            }
        }
        if (!why.empty()) {
            GQuestionDoubt d;
            d.Place = q.Place;
            d.Options = q.Options;
            d.Levels = levels;
            d.Why = why;
            d.Code = code;
            doubts.push_back(std::move(d));
        }
    }
    return doubts;
}

} // namespace

GSheetReading ReadSheet(const cv::Mat& grey, const GFormFile& file, const GSheetOptions& options)
{
    GSheetReading out;
    auto fail = [&](GSheetReason code, const std::string& why) {
        out.Status = GSheetStatus::Failed;
        out.Reason = why;
        out.Code = code;
        return out;
    };
    if (grey.empty() || grey.type() != CV_8UC1)
        return fail(GSheetReason::BadImage, "图像无法使用");
    const std::vector<const GForm*> order = CalibrationOrder(file);
    if (order.empty())
        return fail(GSheetReason::NoFormat, "格式文件中没有带卡片尺寸的格式");

    // 1. The timing track.
    GCalibration cal;
    const GForm* fitted = nullptr;
    if (!Fit(grey, order, &cal, &fitted)) {
        const std::string& why = cal.Report.Reason;
        return fail(GSheetReason::NoTrack, why.empty() ? "无法定位同步块" : "无法定位同步块（" + why + "）");
    }
    Measurer measure = MeasureOn(grey, cal.Map);

    // 2. The format.
    std::string why;
    GSheetReason code = GSheetReason::NoFlag;
    const GForm* card = ChooseFormat(file, cal.Map, measure, &why, &code);
    if (!card)
        return fail(code, why);
    out.Card = card;
    out.Letter = Reported(file, card->Letter());

    // The map was fitted to another format of another length: fit to this one.
    if (card != fitted && card->Length() != cal.Map.Length()) {
        GCalibration own = Calibrate(grey, *card);
        if (!own.Report.Usable || !own.Map.Valid())
            return fail(GSheetReason::NoTrack,
                own.Report.Reason.empty() ? "无法定位同步块" : "无法定位同步块（" + own.Report.Reason + "）");
        cal = std::move(own);
        measure = MeasureOn(grey, cal.Map);
    }
    out.Map = cal.Map;

    // 3. The detection lines: every cell of each must be solid.
    if (const int broken = BrokenLine(*card, cal.Map, measure); broken >= 0)
        return fail(GSheetReason::DetectionLine, "检测线不符：第 " + std::to_string(broken + 1) + " 条");

    // A fit in doubt may put any cell on its neighbour: nothing read through
    // it can be trusted, so the sheet fails with why. (A missing detection
    // line also leaves the fit in doubt; it is named above, as what it is.)
    if (cal.Report.Doubtful)
        return fail(GSheetReason::DoubtfulFit, "对齐不可靠：" + cal.Report.Reason);
    // Bubbles repeat, so a field a cell off matches its outlines as well as
    // in place; only its bare edges tell. Whether the fit or the format is a
    // cell off, the cells read are not the ones the format means.
    if (cal.Report.FieldEdgesPrinted >= 2)
        return fail(GSheetReason::DoubtfulFit, "对齐不可靠：数据块边外的空白处也有印刷的格，对齐或格式差了一格");

    // 4. Darkness per option cell, against the blank card's print.
    std::vector<Question> questions = MeasureQuestions(*card, measure);
    SetLevels(questions, *card, options.BlankOf(card));

    // 5. The marks, and where the record could be wrong.
    const gsheet::Grey g = gsheet::GreyOf(*card);
    MarkReading read = ReadMarks(questions, g);
    out.Reading = ReadCard(*card, read.Marks);
    std::map<std::pair<int, int>, bool> doubtful;
    out.Doubts = FindDoubts(*card, questions, read, g, out.Reading.Record, &doubtful);
    for (const Question& q : questions)
        for (const auto& cells : q.Cells)
            for (const OptionCell& c : cells) {
                const auto key = std::make_pair(c.Column, c.Row);
                out.Cells.push_back({c.Column, c.Row, c.Level, read.Marks.count(key) != 0, doubtful[key]});
            }
    out.Marks = std::move(read.Marks);
    out.Status = out.Doubts.empty() ? GSheetStatus::Ok : GSheetStatus::Doubtful;
    if (options.Strict && out.Status == GSheetStatus::Doubtful)
        out.Status = GSheetStatus::Failed;
    return out;
}

namespace {

// A decoded image read, or its decoder's reason as a failed reading. The
// pixels go with `image`: a batch keeps none between sheets.
GSheetReading ReadDecoded(GDecoded image, const GFormFile& file, const GSheetOptions& options)
{
    if (image.Grey.empty()) {
        GSheetReading out;
        out.Status = GSheetStatus::Failed;
        out.Reason = image.Error.empty() ? "图像无法使用" : image.Error;
        out.Code = image.FileRefused ? GSheetReason::NoFile : GSheetReason::BadImage;
        return out;
    }
    return ReadSheet(image.Grey, file, options);
}

} // namespace

GSheetReading ReadSheetFile(const std::string& path, const GFormFile& file, const GSheetOptions& options, int page)
{
    return ReadDecoded(DecodeImageFile(path, page, SheetReadingDpi), file, options);
}

GSheetReading ReadSheetBytes(const std::vector<unsigned char>& bytes, const GFormFile& file,
    const GSheetOptions& options, int page)
{
    return ReadDecoded(DecodeImageBytes(bytes, page, SheetReadingDpi), file, options);
}

cv::Mat DrawSheetOverlay(const cv::Mat& grey, const GSheetReading& reading)
{
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    if (!reading.Map.Valid() || !reading.Card)
        return colour;
    const GCardMap& map = reading.Map;
    const int thick = std::max(1, static_cast<int>(std::lround(map.LanePitch / 14)));
    for (const cv::Point2d& p : map.Rows)
        cv::circle(colour, cv::Point(static_cast<int>(p.x), static_cast<int>(p.y)), thick + 1,
            cv::Scalar(0, 160, 0), cv::FILLED);
    for (const GCellLevel& c : reading.Cells) {
        if (!c.Marked && !c.Doubtful)
            continue;
        const double x = reading.Card->CardX(c.Row), y = reading.Card->CardY(c.Column);
        std::vector<cv::Point> corners;
        for (auto [dx, dy] : {std::pair{-0.42, -0.42}, {0.42, -0.42}, {0.42, 0.42}, {-0.42, 0.42}}) {
            const cv::Point2d p = map.ImagePoint(x + dx, y + dy);
            corners.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        }
        const cv::Scalar colourOf = c.Doubtful ? cv::Scalar(0, 140, 255) : cv::Scalar(255, 80, 0);
        cv::polylines(colour, corners, true, colourOf, thick, cv::LINE_AA);
    }
    return colour;
}
