// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading sheets the reading was never tuned to: cards printed, filled and
// captured by the conventions of OtherSheets.h, which share nothing physical
// with the proof renderer's cards.
//
// Every table's sheets are split by seed into two halves. The "look" half
// (even seeds) may be studied sheet by sheet (VELQUOR_SHOW_FLAGGED=1 prints
// them) and thresholds may be tuned from it, and from it alone; the "scored"
// half (odd seeds) is never printed sheet by sheet, and the goals are judged
// on it, so a goal met there was met on sheets nobody tuned to.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Cards.h"
#include "OtherSheets.h"
#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/Calibration.h"
#include "scan/Image.h"
#include "scan/Sheet.h"

namespace {

double Uniform(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

int Pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

bool Chance(std::mt19937& rng, double p) { return Uniform(rng, 0, 1) < p; }

bool ShowFlagged()
{
    const char* v = std::getenv("VELQUOR_SHOW_FLAGGED");
    return v && std::string(v) == "1";
}

// With VELQUOR_SHOW_FLAGGED=1, VELQUOR_DUMP_DIR names a folder the flagged
// look sheets' files are written to, as <seed>.jpg or <seed>.png.
void Dump(unsigned seed, const std::vector<unsigned char>& bytes)
{
    const char* dir = std::getenv("VELQUOR_DUMP_DIR");
    if (!dir || bytes.size() < 4)
        return;
    const bool png = bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    const std::string path = std::string(dir) + "/" + std::to_string(seed) + (png ? ".png" : ".jpg");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

bool IsLook(unsigned seed) { return seed % 2 == 0; }

// With VELQUOR_SHOW_FLAGGED=1, VELQUOR_ONLY_SEED names the one look sheet to
// read, for studying it alone; a scored seed reads nothing.
bool Skipped(unsigned seed)
{
    if (!ShowFlagged())
        return false;
    const char* v = std::getenv("VELQUOR_ONLY_SEED");
    return v && *v && (std::strtoul(v, nullptr, 10) != seed || !IsLook(seed));
}

// The cards every table runs over, each with the letter its sheets report.
struct Card {
    const GFormFile* File;
    const GForm* Form;
    char Letter;
    const char* Name;
};

class Cards {
public:
    Cards()
        : sample_(LoadFormat(ReadExample("sample.fom")))
        , quiz_(LoadFormat(ReadExample("quiz.fom")))
        , dense_(LoadFormat(DenseFormat()))
    {
        // Format B is reported as A ("X B A").
        list_ = {{sample_.get(), sample_->Find('A'), 'A', "sample A"}, {sample_.get(), sample_->Find('B'), 'A', "sample B"},
            {quiz_.get(), quiz_->Find('A'), 'A', "quiz"}, {dense_.get(), dense_->Find('A'), 'A', "dense"}};
        for (const GFormFile* f : {sample_.get(), quiz_.get(), dense_.get()})
            for (GForm* c : f->Cards())
                c->CellAt(0, 0); // laid out before the threads look
    }
    const std::vector<Card>& List() const { return list_; }

private:
    std::unique_ptr<GFormFile> sample_, quiz_, dense_;
    std::vector<Card> list_;
};

// ---- how sheets are captured -------------------------------------------------------------

// A flatbed scanner with the lid down.
GCaptureStyle Scanner(std::mt19937& r)
{
    GCaptureStyle c;
    c.Dpi = Uniform(r, 150, 300);
    c.RotateDeg = Uniform(r, -3, 3);
    c.QuarterTurns = Pick(r, 4);
    c.Stretch = Uniform(r, -0.003, 0.003);
    c.BlurPx = Uniform(r, 0, 0.6);
    c.Noise = Uniform(r, 1, 5);
    c.Jpeg = Chance(r, 0.8) ? 70 + Pick(r, 26) : 0;
    c.LightFall = Uniform(r, 0, 0.25);
    c.LightAngle = Uniform(r, 0, 2 * CV_PI);
    c.Vignette = Uniform(r, 0, 0.08);
    c.White = Uniform(r, 240, 255);
    c.Black = Uniform(r, 0, 20);
    c.Background = Uniform(r, 235, 255);
    c.PageMarginMm = Uniform(r, 4, 15);
    c.Seed = r();
    return c;
}

// The lid not closed over a thick pile: one edge of the card lifted, the
// page around it dark, light falling off towards the lifted edge.
GCaptureStyle LidOpen(std::mt19937& r, double keystone)
{
    GCaptureStyle c = Scanner(r);
    c.Keystone = keystone;
    c.FarSide = Pick(r, 4);
    c.CornerJitter = 0.2;
    c.Background = Uniform(r, 40, 120);
    c.LightFall = Uniform(r, 0.1, 0.35);
    c.BlurPx = Uniform(r, 0.3, 1.0);
    return c;
}

// A phone held over the desk: a slanted view, soft focus, a colour JPEG,
// paper that is not white and a shadow across it.
GCaptureStyle Phone(std::mt19937& r, double keystone)
{
    GCaptureStyle c;
    c.Dpi = Uniform(r, 150, 220);
    c.RotateDeg = Uniform(r, -3, 3);
    c.QuarterTurns = Pick(r, 4);
    c.Keystone = keystone;
    c.FarSide = Pick(r, 4);
    c.CornerJitter = 0.35;
    c.BlurPx = Uniform(r, 0.6, 1.2);
    c.Noise = Uniform(r, 4, 7);
    c.Jpeg = 70 + Pick(r, 19);
    c.LightFall = Uniform(r, 0.1, 0.3);
    c.LightAngle = Uniform(r, 0, 2 * CV_PI);
    c.Vignette = Uniform(r, 0.1, 0.25);
    c.Shadow = Chance(r, 0.5) ? Uniform(r, 0.1, 0.25) : 0;
    c.White = Uniform(r, 200, 232);
    c.Black = Uniform(r, 25, 55);
    c.Background = Uniform(r, 60, 170);
    c.PageMarginMm = Uniform(r, 6, 20);
    c.Colour = true;
    c.Seed = r();
    return c;
}

struct Recipe {
    GPressStyle Press;
    GPupilStyle Pupil;
    GCaptureStyle Capture;
};

// ---- the accuracy table ---------------------------------------------------------------------

// Which goals are held as assertions on the scored half. The table prints
// every goal met or missed either way; a goal is switched on here once the
// reading meets it, so that it cannot slip back unseen.
constexpr bool kHoldCleanGoal = false;       // clean scans: ≥ 97 % ok and right
constexpr bool kHoldMixedMarksGoal = false;  // erasures, partial, light: ≤ 10 % doubtful
constexpr bool kHoldLidOpenGoal = false;     // keystone ≤ 0.8 %: ≥ 95 % ok and right
constexpr bool kHoldPhoneGoal = false;       // phone photo, 2 %: ≥ 85 % ok and right
constexpr bool kHoldTrackTicksGoal = false;  // ticks by the track: ≥ 97 % ok and right
constexpr bool kHoldDropOutGoal = false;     // colour drop-out: ≥ 97 % ok and right

struct Goal {
    enum Kind { None, OkRightAtLeast, DoubtfulAtMost };
    Kind What = None;
    double Percent = 0;
    bool Hold = false;
    std::string Text() const
    {
        char t[48];
        if (What == None)
            return "-";
        std::snprintf(t, sizeof t, "%s %.0f %%", What == OkRightAtLeast ? "ok&right ≥" : "doubtful ≤", Percent);
        return t;
    }
};

struct Row {
    const char* Name;
    std::function<Recipe(std::mt19937&)> Make;
    Goal Aim;
};

std::vector<Row> Rows()
{
    auto ordinary = [](std::mt19937& r) {
        Recipe s{RandomPress(r), GPupilStyle{}, Scanner(r)};
        s.Pupil.StrokeMm = Uniform(r, 0.35, 0.7);
        s.Pupil.Grain = Uniform(r, 0.05, 0.35);
        return s;
    };
    std::vector<Row> rows;
    rows.push_back({"clean scans, ordinary marks", ordinary, {Goal::OkRightAtLeast, 97, kHoldCleanGoal}});
    rows.push_back({"erasures, partial, light marks",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Pupil.ErasureShare = 0.2;
            s.Pupil.PartialShare = 0.12;
            s.Pupil.LightShare = 0.12;
            return s;
        },
        {Goal::DoubtfulAtMost, 10, kHoldMixedMarksGoal}});
    rows.push_back({"lid open, keystone <= 0.8 %",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Capture = LidOpen(r, Uniform(r, 0.003, 0.008));
            return s;
        },
        {Goal::OkRightAtLeast, 95, kHoldLidOpenGoal}});
    rows.push_back({"phone photo, keystone 2 %",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Capture = Phone(r, Uniform(r, 0.015, 0.02));
            return s;
        },
        {Goal::OkRightAtLeast, 85, kHoldPhoneGoal}});
    rows.push_back({"two marks, unequal darkness",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Pupil.UnequalShare = 0.25;
            return s;
        },
        {}});
    rows.push_back({"stray ticks by the track",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Pupil.TicksMin = 2;
            s.Pupil.TicksMax = 4;
            return s;
        },
        {Goal::OkRightAtLeast, 97, kHoldTrackTicksGoal}});
    rows.push_back({"colour drop-out print",
        [=](std::mt19937& r) {
            Recipe s = ordinary(r);
            s.Press = RandomPress(r, true);
            s.Capture.Colour = true;
            return s;
        },
        {Goal::OkRightAtLeast, 97, kHoldDropOutGoal}});
    return rows;
}

struct Half {
    int Sheets = 0, OkRight = 0, Doubtful = 0, Failed = 0, WrongOk = 0;
    void Add(const Half& o)
    {
        Sheets += o.Sheets;
        OkRight += o.OkRight;
        Doubtful += o.Doubtful;
        Failed += o.Failed;
        WrongOk += o.WrongOk;
    }
};

double Percent(int n, int of) { return of ? 100.0 * n / of : 0; }

bool Met(const Goal& g, const Half& h)
{
    if (g.What == Goal::OkRightAtLeast)
        return Percent(h.OkRight, h.Sheets) >= g.Percent;
    if (g.What == Goal::DoubtfulAtMost)
        return Percent(h.Doubtful, h.Sheets) <= g.Percent;
    return true;
}

std::string Cells(const Half& h)
{
    char t[96];
    std::snprintf(t, sizeof t, "%6d %8d %3.0f%% %4d %4d %5d", h.Sheets, h.OkRight, Percent(h.OkRight, h.Sheets), h.Doubtful,
        h.Failed, h.WrongOk);
    return t;
}

std::string Marks(const GOtherSheet& sheet)
{
    static const char* kinds[] = {"fill", "light", "partial", "erased", "unequal", "tick"};
    std::string out;
    for (const GPupilMark& m : sheet.Drawn) {
        if (m.What == GPupilMark::Fill)
            continue;
        char t[64];
        std::snprintf(t, sizeof t, " %s(%d,%d %.2f)", kinds[m.What], m.X, m.Y, m.Darkness);
        out += t;
    }
    return out;
}

// Sheets per row: half of them looked at, half scored. Each half holds every
// card equally often.
constexpr int kSheetsPerRow = 40;

unsigned Workers() { return std::max(1u, std::min(2u, std::thread::hardware_concurrency())); }

TEST(OtherSheets, AccuracyOnCardsNotTunedTo)
{
    const Cards cards;
    const std::vector<Row> rows = Rows();
    const int total = kSheetsPerRow * static_cast<int>(rows.size());
    std::vector<Half> look(rows.size()), scored(rows.size());
    std::map<int, std::string> shown; // sheet index -> details, printed in order
    std::vector<std::string> firstWrong(rows.size());
    std::atomic<int> next{0};
    std::mutex lock;
    const bool show = ShowFlagged();
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (int i; (i = next++) < total;) {
            const std::size_t r = static_cast<std::size_t>(i / kSheetsPerRow);
            const int k = i % kSheetsPerRow;
            const unsigned seed = static_cast<unsigned>(20000 + i);
            if (Skipped(seed))
                continue;
            const Card& card = cards.List()[static_cast<std::size_t>(k / 2) % cards.List().size()];
            std::mt19937 rng(seed);
            const Recipe s = rows[r].Make(rng);
            const GOtherSheet sheet = MakeOtherSheet(*card.Form, s.Press, &s.Pupil, s.Capture, rng);
            EXPECT_TRUE(sheet.DecodeError.empty()) << sheet.DecodeError;
            const GSheetReading read = ReadSheet(sheet.Grey, *card.File);
            const bool right = read.Card == card.Form && read.Letter == card.Letter
                && read.Reading.Record == sheet.TrueRecord;
            std::lock_guard<std::mutex> hold(lock);
            Half& h = IsLook(seed) ? look[r] : scored[r];
            ++h.Sheets;
            if (read.Status == GSheetStatus::Ok) {
                if (right) {
                    ++h.OkRight;
                    continue;
                }
                ++h.WrongOk;
                if (firstWrong[r].empty())
                    firstWrong[r] = std::string(card.Name) + " seed " + std::to_string(seed) + " read \""
                        + read.Reading.Record + "\" true \"" + sheet.TrueRecord + "\"";
            } else if (read.Status == GSheetStatus::Doubtful) {
                ++h.Doubtful;
            } else {
                ++h.Failed;
            }
            if (show && IsLook(seed))
                Dump(seed, sheet.Bytes);
            double worst = -1; // the map's worst cell-centre error, cells; -1 without a map of this card
            if (show && IsLook(seed) && read.Map.Valid())
                for (const cv::Point& c : CellsToFind(*card.Form))
                    worst = std::max(worst, sheet.CellsOff(c.x, c.y, read.Map.ImagePoint(c.x, c.y)));
            char off[48];
            std::snprintf(off, sizeof off, " [map off by %.2f cell]", worst);
            if (show && IsLook(seed))
                shown[i] = std::string("[") + rows[r].Name + "] " + card.Name + " seed " + std::to_string(seed) + ": "
                    + StatusWord(read.Status) + (right ? " (record right)" : " (record wrong)") + off + " " + read.Detail()
                    + "\n    read " + read.Reading.Record + "\n    true " + sheet.TrueRecord + "\n    print "
                    + s.Press.Summary() + "\n    capture " + s.Capture.Summary() + "\n    pupil" + Marks(sheet) + "\n";
        }
    };
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < Workers(); ++w)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const auto& [i, text] : shown)
        std::printf("%s", text.c_str());
    std::printf("\nSheets of other printers, pupils and devices (look: even seeds; scored: odd seeds)\n");
    char head[64];
    std::snprintf(head, sizeof head, "%6s %8s %4s %4s %4s %5s", "sheets", "ok&right", "%", "dbt", "fail", "WRONG");
    std::printf("%-32s | %-36s | %-36s | %s\n", "", "look", "scored", "goal (scored)");
    std::printf("%-32s | %s | %s |\n", "row", head, head);
    Half allLook, allScored;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Goal& g = rows[r].Aim;
        const bool met = Met(g, scored[r]);
        std::printf("%-32s | %s | %s | %s %s%s\n", rows[r].Name, Cells(look[r]).c_str(), Cells(scored[r]).c_str(),
            g.Text().c_str(), g.What == Goal::None ? "" : met ? "met" : "MISSED",
            g.What != Goal::None && g.Hold ? " (held)" : "");
        allLook.Add(look[r]);
        allScored.Add(scored[r]);
        // No sheet may be read as certain and be wrong: format, letter or record.
        EXPECT_EQ(look[r].WrongOk + scored[r].WrongOk, 0) << rows[r].Name << "\n  first: " << firstWrong[r];
        if (g.Hold) {
            EXPECT_TRUE(met) << rows[r].Name << ": goal " << g.Text() << " missed on the scored half";
        }
    }
    std::printf("%-32s | %s | %s |\n", "all", Cells(allLook).c_str(), Cells(allScored).c_str());
    std::printf("%d sheets in %.1f s on %u threads\n", total, seconds, Workers());
}

// ---- the blank-card fit table ----------------------------------------------------------------

// Fits of a blank card whose every cell centre misses by less than this many
// cells count as good.
constexpr double kFitGoalCells = 0.2;
// As above: a goal is held once the fit meets it on the scored half.
constexpr bool kHoldFitScannerGoal = false;
constexpr bool kHoldFitDropOutGoal = false;
constexpr bool kHoldFitLidOpenGoal = false;
constexpr bool kHoldFitPhoneGoal = false;

struct FitRow {
    const char* Name;
    std::function<GCaptureStyle(std::mt19937&)> Capture;
    bool DropOut;
    bool Hold;
};

struct FitHalf {
    int Fits = 0, Usable = 0, Doubtful = 0, Good = 0, ConfidentOff = 0;
    double Worst = 0; // over usable fits, cells
};

TEST(OtherSheets, BlankCardFitsEveryCellCentre)
{
    const Cards cards;
    const std::vector<FitRow> rows = {
        {"scanner 200 dpi, square", [](std::mt19937& r) {
             GCaptureStyle c;
             c.Jpeg = 90;
             c.Seed = r();
             return c;
         }, false, kHoldFitScannerGoal},
        {"scanner 150-300 dpi, +-3 deg, 90s", Scanner, false, kHoldFitScannerGoal},
        {"colour drop-out", [](std::mt19937& r) {
             GCaptureStyle c = Scanner(r);
             c.Colour = true;
             return c;
         }, true, kHoldFitDropOutGoal},
        {"lid open, keystone 0.8 %", [](std::mt19937& r) { return LidOpen(r, 0.008); }, false, kHoldFitLidOpenGoal},
        {"phone, keystone 2 %", [](std::mt19937& r) { return Phone(r, 0.02); }, false, kHoldFitPhoneGoal},
    };
    constexpr int perCard = 4; // two looked at, two scored
    const std::size_t nCards = cards.List().size();
    const int total = static_cast<int>(rows.size() * nCards) * perCard;
    std::vector<FitHalf> look(rows.size() * nCards), scored(rows.size() * nCards);
    std::map<int, std::string> shown;
    std::atomic<int> next{0};
    std::mutex lock;
    const bool show = ShowFlagged();
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (int i; (i = next++) < total;) {
            const std::size_t cell = static_cast<std::size_t>(i / perCard);
            const FitRow& row = rows[cell / nCards];
            const Card& card = cards.List()[cell % nCards];
            const unsigned seed = static_cast<unsigned>(50000 + i);
            std::mt19937 rng(seed);
            const GPressStyle press = RandomPress(rng, row.DropOut);
            const GCaptureStyle capture = row.Capture(rng);
            const GOtherSheet sheet = MakeOtherSheet(*card.Form, press, nullptr, capture, rng);
            const GCalibration fit = Calibrate(sheet.Grey, *card.Form);
            double worst = 0;
            cv::Point at;
            if (fit.Report.Usable)
                for (const cv::Point& c : CellsToFind(*card.Form)) {
                    const double off = sheet.CellsOff(c.x, c.y, fit.Map.ImagePoint(c.x, c.y));
                    if (off > worst) {
                        worst = off;
                        at = c;
                    }
                }
            std::lock_guard<std::mutex> hold(lock);
            FitHalf& h = IsLook(seed) ? look[cell] : scored[cell];
            ++h.Fits;
            if (fit.Report.Usable) {
                ++h.Usable;
                h.Doubtful += fit.Report.Doubtful;
                h.Good += worst < kFitGoalCells;
                h.ConfidentOff += !fit.Report.Doubtful && worst >= 0.5;
                h.Worst = std::max(h.Worst, worst);
            }
            if (show && IsLook(seed) && (!fit.Report.Usable || fit.Report.Doubtful || worst >= kFitGoalCells)) {
                Dump(seed, sheet.Bytes);
                char t[160];
                std::snprintf(t, sizeof t, ": %s, worst %.2f cell at (%d,%d), ", fit.Report.Usable ? "usable" : "unusable",
                    worst, at.x, at.y);
                shown[i] = std::string("[fit ") + row.Name + "] " + card.Name + " seed " + std::to_string(seed) + t
                    + fit.Report.Summary() + " " + fit.Report.Reason + "\n    print " + press.Summary() + "\n    capture "
                    + capture.Summary() + "\n";
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < Workers(); ++w)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const auto& [i, text] : shown)
        std::printf("%s", text.c_str());
    auto cellsOf = [](const FitHalf& h) {
        char t[80], worst[16] = "     -";
        if (h.Usable)
            std::snprintf(worst, sizeof worst, "%6.2f", h.Worst);
        std::snprintf(t, sizeof t, "%3d %3d %3d %4d %s %3d", h.Fits, h.Usable, h.Doubtful, h.Good, worst, h.ConfidentOff);
        return std::string(t);
    };
    std::printf("\nBlank-card fits, worst cell-centre error in cells (goal < %.1f) (look: even seeds; scored: odd)\n",
        kFitGoalCells);
    std::printf("%-34s %-9s | %-27s | %-27s | %s\n", "", "", "look", "scored", "goal (scored)");
    std::printf("%-34s %-9s | %s | %s |\n", "capture", "card", "  n use dbt good  worst off", "  n use dbt good  worst off");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bool met = true;
        for (std::size_t c = 0; c < nCards; ++c) {
            const FitHalf& s = scored[r * nCards + c];
            met = met && s.Usable == s.Fits && s.Good == s.Usable;
            std::printf("%-34s %-9s | %s | %s |%s\n", c == 0 ? rows[r].Name : "", cards.List()[c].Name,
                cellsOf(look[r * nCards + c]).c_str(), cellsOf(s).c_str(),
                c + 1 < nCards ? "" : met ? " met" : " MISSED");
        }
        if (rows[r].Hold) {
            EXPECT_TRUE(met) << rows[r].Name << ": a scored fit unusable or off by " << kFitGoalCells << " cell or more";
        }
    }
    std::printf("use: usable fits; dbt: of them doubtful; good: worst < %.1f cell; off: usable, not doubtful, "
                "worst ≥ 0.5 cell\n%d fits in %.1f s on %u threads\n",
        kFitGoalCells, total, seconds, Workers());
}

// A dense card prints bubbles in every lane, so lanes at a half or a third
// of their pitch sit on its fields nearly as well as the true ones; its
// detection line across all forty lanes says which pitch is right. Look
// sheets of the blank-card table, seen fitted at half the pitch or less
// with the keystone of an open lid and in phone photos: lanes twenty and
// seventeen cells off.
TEST(OtherSheets, ADenseCardsLanePitchFollowsItsLongLine)
{
    const Cards cards;
    const Card& dense = cards.List()[3];
    ASSERT_STREQ(dense.Name, "dense");
    struct Case {
        unsigned Seed;
        GCaptureStyle (*Capture)(std::mt19937&);
    };
    const Case cases[] = {
        {50060, [](std::mt19937& r) { return LidOpen(r, 0.008); }},
        {50062, [](std::mt19937& r) { return LidOpen(r, 0.008); }},
        {50076, [](std::mt19937& r) { return Phone(r, 0.02); }},
        {50078, [](std::mt19937& r) { return Phone(r, 0.02); }},
    };
    int usable = 0;
    for (const Case& c : cases) {
        std::mt19937 rng(c.Seed);
        const GPressStyle press = RandomPress(rng, false);
        const GCaptureStyle capture = c.Capture(rng);
        const GOtherSheet sheet = MakeOtherSheet(*dense.Form, press, nullptr, capture, rng);
        const GCalibration fit = Calibrate(sheet.Grey, *dense.Form);
        if (!fit.Report.Usable)
            continue; // refused outright: nothing read from a wrong map
        ++usable;
        // The lanes' pitch through the middle of the fields, the map's and
        // the paper's, measured over the forty lanes.
        for (int x : {5, 25, 45}) {
            const double mapped = cv::norm(fit.Map.ImagePoint(x, 40) - fit.Map.ImagePoint(x, 1));
            const double truth = cv::norm(sheet.CellCentre(x, 40) - sheet.CellCentre(x, 1));
            EXPECT_NEAR(mapped / truth, 1.0, 0.1) << "seed " << c.Seed << " row " << x << ": " << fit.Report.Summary();
        }
    }
    EXPECT_GE(usable, 2);
}

// ---- the generator's own truth -----------------------------------------------------------------

// Grey at a point of the image, bilinear.
double GreyAt(const cv::Mat& grey, cv::Point2d p)
{
    const int x = cvFloor(p.x), y = cvFloor(p.y);
    if (x < 0 || y < 0 || x + 1 >= grey.cols || y + 1 >= grey.rows)
        return -1;
    const double fx = p.x - x, fy = p.y - y;
    auto g = [&](int yy, int xx) { return double(grey.at<unsigned char>(yy, xx)); };
    return (g(y, x) * (1 - fx) + g(y, x + 1) * fx) * (1 - fy) + (g(y + 1, x) * (1 - fx) + g(y + 1, x + 1) * fx) * fy;
}

// Mean grey over an ellipse around cell (x, y), half-axes in cells.
double MeanGrey(const GOtherSheet& sheet, double x, double y, double ha, double hb)
{
    double sum = 0;
    int n = 0;
    for (double u = -1; u <= 1; u += 0.1)
        for (double v = -1; v <= 1; v += 0.1)
            if (u * u + v * v <= 1) {
                sum += GreyAt(sheet.Grey, sheet.CellCentre(x + u * ha, y + v * hb));
                ++n;
            }
    return sum / n;
}

// The ink-weighted centre of what is printed around cell (x, y), in cells
// from the cell's true centre, along the row and the lane.
cv::Point2d PrintCentre(const GOtherSheet& sheet, int x, int y, double paper)
{
    double sum = 0, su = 0, sv = 0;
    for (double u = -0.45; u <= 0.451; u += 0.03)
        for (double v = -0.45; v <= 0.451; v += 0.03) {
            const double w = std::max(0.0, paper - 20 - GreyAt(sheet.Grey, sheet.CellCentre(x + u, y + v)));
            sum += w;
            su += w * u;
            sv += w * v;
        }
    return sum > 0 ? cv::Point2d(su / sum, sv / sum) : cv::Point2d(1, 1);
}

// The truth the tables are judged by: the print lies where the transform
// says, through turns, slants and colour files (every bubble's print centred
// on its cell, every timing mark on its row), and drop-out print comes out
// light while the timing marks stay black.
TEST(OtherSheets, TheTruthLiesUnderThePrint)
{
    const Cards cards;
    const Card& card = cards.List()[0];
    struct Case {
        const char* Name;
        double Dpi, Turn;
        int Quarter;
        double Keystone;
        bool Colour, DropOut;
    };
    const Case cases[] = {
        {"square", 200, 0, 0, 0, false, false},
        {"turned", 150, 3, 1, 0, false, false},
        {"slanted", 300, -2, 3, 0.02, false, false},
        {"drop-out colour", 200, 1, 2, 0.008, true, true},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(5);
        GPressStyle press = RandomPress(rng, c.DropOut);
        press.MarkAlong = 0.4; // gaps between marks wide enough to see paper
        GCaptureStyle cap;
        cap.Dpi = c.Dpi;
        cap.RotateDeg = c.Turn;
        cap.QuarterTurns = c.Quarter;
        cap.Keystone = c.Keystone;
        cap.FarSide = 1;
        cap.Colour = c.Colour;
        const GOtherSheet sheet = MakeOtherSheet(*card.Form, press, nullptr, cap, rng);
        ASSERT_TRUE(sheet.DecodeError.empty()) << c.Name;
        const int length = card.Form->Length();
        for (int x = 1; x < length; ++x) {
            const double mark = GreyAt(sheet.Grey, sheet.CellCentre(x, -1));
            const double gap = GreyAt(sheet.Grey, sheet.CellCentre(x + 0.5, -1));
            EXPECT_LT(mark, 0.6 * gap) << c.Name << ": timing mark of row " << x;
        }
        for (const cv::Point& cell : CellsToFind(*card.Form)) {
            const cv::Point2d off = PrintCentre(sheet, cell.x, cell.y, press.PaperGrey);
            EXPECT_LT(std::abs(off.x), 0.06) << c.Name << ": along, cell " << cell.x << "," << cell.y;
            EXPECT_LT(std::abs(off.y), 0.06) << c.Name << ": across, cell " << cell.x << "," << cell.y;
        }
        const GCommandT& flag = *card.Form->FlagCommand;
        EXPECT_LT(GreyAt(sheet.Grey, sheet.CellCentre(flag.X, flag.Y)), 0.6 * press.PaperGrey) << c.Name;
        if (c.DropOut) {
            // No pixel of a bubble, outline or character, comes out dark.
            for (const cv::Point& cell : CellsToFind(*card.Form)) {
                if (cell == cv::Point(flag.X, flag.Y))
                    continue;
                bool detect = false;
                for (const auto& line : card.Form->DetectLines)
                    detect = detect || (cell.x == line->X && cell.y >= line->LowY() && cell.y <= line->HighY());
                if (!detect) {
                    EXPECT_GT(MeanGrey(sheet, cell.x, cell.y, 0.45, 0.45), 0.75 * press.PaperGrey) << c.Name;
                }
            }
        }
    }
}

// The marks the pupil meant are what the pixels show: every meant mark takes
// the bubble at least 0.2 of the way to black beyond its print, every erasure
// at most 0.15, measured against the same card left blank.
TEST(OtherSheets, MeantMarksAndErasuresAreApartInThePixels)
{
    const Cards cards;
    for (const Card& card : cards.List()) {
        for (unsigned seed : {3u, 4u}) {
            std::mt19937 rng(seed);
            const GPressStyle press = RandomPress(rng);
            GPupilStyle pupil;
            pupil.PenShare = 0;
            pupil.ErasureShare = 0.3;
            pupil.PartialShare = 0.15;
            pupil.LightShare = 0.15;
            pupil.UnequalShare = 0.3;
            GCaptureStyle cap;
            cap.Dpi = 200;
            std::mt19937 fillRng(seed + 100), blankRng(seed + 100);
            const GOtherSheet filled = MakeOtherSheet(*card.Form, press, &pupil, cap, fillRng);
            const GOtherSheet blank = MakeOtherSheet(*card.Form, press, nullptr, cap, blankRng);
            int meant = 0, erased = 0;
            for (const GPupilMark& m : filled.Drawn) {
                if (m.What == GPupilMark::Tick)
                    continue;
                const double ha = 0.5 * press.BubbleAlong, hb = 0.5 * press.BubbleAcross;
                const double ink = (MeanGrey(blank, m.X, m.Y, ha, hb) - MeanGrey(filled, m.X, m.Y, ha, hb))
                    / press.PaperGrey;
                if (m.Meant) {
                    ++meant;
                    EXPECT_GE(ink, 0.2) << card.Name << " seed " << seed << " mark " << m.What << " at " << m.X << ","
                                        << m.Y << " darkness " << m.Darkness;
                    EXPECT_TRUE(filled.TrueMarks.count({card.Form->ColumnOf(m.Y), card.Form->RowOf(m.X)}));
                } else {
                    ++erased;
                    EXPECT_LE(ink, 0.15) << card.Name << " seed " << seed << " erasure at " << m.X << "," << m.Y;
                    EXPECT_FALSE(filled.TrueMarks.count({card.Form->ColumnOf(m.Y), card.Form->RowOf(m.X)}));
                }
            }
            EXPECT_GT(meant, 0) << card.Name;
            EXPECT_GT(erased, 0) << card.Name;
            EXPECT_EQ(filled.TrueRecord, ReadCard(*card.Form, filled.TrueMarks).Record);
        }
    }
}

} // namespace

// ---- sheets decoded smaller -----------------------------------------------------------------

namespace {

// The JPEG's JFIF header made to state `dpi` dots per inch, as scanners do.
void StateDpi(std::vector<unsigned char>& jpeg, int dpi)
{
    static const unsigned char jfif[] = {'J', 'F', 'I', 'F', 0};
    const auto end = jpeg.begin() + static_cast<long>(std::min<std::size_t>(jpeg.size(), 64));
    const auto at = std::search(jpeg.begin(), end, jfif, jfif + 5);
    ASSERT_TRUE(at != end && at + 12 <= end);
    at[7] = 1;
    at[8] = at[10] = static_cast<unsigned char>(dpi >> 8);
    at[9] = at[11] = static_cast<unsigned char>(dpi & 0xff);
}

} // namespace

// A fine scan read from a copy decoded at a half or a quarter of its size:
// never a wrong record reported ok, the same record wherever both read the
// sheet ok, and at least as many sheets read ok as from the whole picture
// (the reading is proven from 150 to 300 dpi; finer scans come in smaller).
TEST(OtherSheets, AFineScanDecodedSmallerReadsAsWell)
{
    const Cards cards;
    const std::vector<Row> rows = Rows();
    const Row& clean = rows.front();
    int shrunk = 0, okWhole = 0, okSmall = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned seed = static_cast<unsigned>(71000 + i);
        const Card& card = cards.List()[static_cast<std::size_t>(i) % cards.List().size()];
        std::mt19937 rng(seed);
        Recipe s = clean.Make(rng);
        s.Capture.Dpi = Uniform(rng, 300, 420);
        s.Capture.Jpeg = 88;
        GOtherSheet sheet = MakeOtherSheet(*card.Form, s.Press, &s.Pupil, s.Capture, rng);
        StateDpi(sheet.Bytes, static_cast<int>(s.Capture.Dpi));
        const GDecoded whole = DecodeImageBytes(sheet.Bytes);
        const GDecoded small = DecodeImageBytes(sheet.Bytes, 0, SheetReadingDpi);
        ASSERT_FALSE(whole.Grey.empty());
        ASSERT_FALSE(small.Grey.empty());
        EXPECT_LE(small.Grey.cols, (whole.Grey.cols + 1) / 2) << card.Name << " seed " << seed;
        EXPECT_GE(small.Dpi, SheetReadingDpi);
        shrunk += small.Grey.cols < whole.Grey.cols;
        const GSheetReading a = ReadSheet(whole.Grey, *card.File);
        const GSheetReading b = ReadSheet(small.Grey, *card.File);
        okWhole += a.Status == GSheetStatus::Ok;
        okSmall += b.Status == GSheetStatus::Ok;
        if (b.Status == GSheetStatus::Ok)
            EXPECT_EQ(b.Reading.Record, sheet.TrueRecord) << card.Name << " seed " << seed << " read wrong, reported ok";
        if (a.Status == GSheetStatus::Ok && b.Status == GSheetStatus::Ok)
            EXPECT_EQ(a.Reading.Record, b.Reading.Record) << card.Name << " seed " << seed;
    }
    EXPECT_EQ(shrunk, 8);
    EXPECT_GE(okSmall, okWhole);
    std::printf("fine scans read ok: %d of 8 decoded smaller, %d of 8 whole\n", okSmall, okWhole);
}
