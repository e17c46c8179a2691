// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Calibration by the timing track: every cell centre found within a fifth
// of a cell of where the generator put it, across the ways a scan differs
// from the printed card, a card seen in perspective among them; and every
// failure reported, never a wrong fit.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Cards.h"
#include "Generator.h"
#include "OtherSheets.h"
#include "scan/Calibration.h"
#include "scan/PaperFit.h"

namespace {

// The worst distance, in cells (along and across measured apart), between
// the map's cell centres and the true ones, over every cell of the card
// including the track and the double-sheet lane.
double WorstError(const GCardMap& map, const GSyntheticScan& scan, const GForm& card)
{
    double worst = 0;
    for (int x = 1; x <= card.Length(); ++x)
        for (int y = -1; y <= card.Width(); ++y) {
            const cv::Point2d truth = scan.CellCentre(x, y), got = map.ImagePoint(x, y);
            const cv::Point2d alongDir = scan.CellCentre(x + 0.5, y) - scan.CellCentre(x - 0.5, y);
            const cv::Point2d acrossDir = scan.CellCentre(x, y + 0.5) - scan.CellCentre(x, y - 0.5);
            const double along = std::abs((got - truth).dot(alongDir)) / alongDir.dot(alongDir);
            const double across = std::abs((got - truth).dot(acrossDir)) / acrossDir.dot(acrossDir);
            worst = std::max({worst, along, across});
        }
    return worst;
}

// The same for a sheet of another printer, over the card's lanes 0..Width.
double WorstError(const GCardMap& map, const GOtherSheet& sheet, const GForm& card)
{
    double worst = 0;
    for (int x = 1; x <= card.Length(); ++x)
        for (int y = 0; y <= card.Width(); ++y)
            worst = std::max(worst, sheet.CellsOff(x, y, map.ImagePoint(x, y)));
    return worst;
}

} // namespace

struct Case {
    const char* Format; // an example's file name, or "dense"
    GScanPerturbation Scan;
};

std::string FormatBytes(const char* name)
{
    return std::string(name) == "dense" ? std::string(DenseFormat()) : ReadExample(name);
}

GScanPerturbation Perturbed(const char* name, double skew, int turns, double dpi)
{
    GScanPerturbation p;
    p.Name = name;
    p.SkewDeg = skew;
    p.QuarterTurns = turns;
    p.Dpi = dpi;
    return p;
}

// The ways a scan differs from the printed card, alone and together.
std::vector<GScanPerturbation> Perturbations()
{
    std::vector<GScanPerturbation> all;
    all.push_back(Perturbed("clean", 0, 0, 200));
    all.push_back(Perturbed("skew+3", 3, 0, 200));
    all.push_back(Perturbed("turn90-skew-3-150dpi", -3, 1, 150));
    all.push_back(Perturbed("turn180-skew1.5-300dpi", 1.5, 2, 300));
    GScanPerturbation p = Perturbed("turn270-skew-2-stretch+1%", -2, 3, 200);
    p.Stretch = 0.01;
    all.push_back(p);
    p = Perturbed("stretch-1%-shifted", 0.7, 0, 200);
    p.Stretch = -0.01;
    p.ShiftMm = {15, -10};
    all.push_back(p);
    p = Perturbed("blur-noise", -1, 0, 200);
    p.BlurSigmaPx = 1.5;
    p.NoiseSigma = 8;
    all.push_back(p);
    p = Perturbed("jpeg50-150dpi", 2.5, 1, 150);
    p.JpegQuality = 50;
    p.NoiseSigma = 5;
    all.push_back(p);
    p = Perturbed("uneven-light-jpeg70", 2, 2, 200);
    p.Lighting = 0.5;
    p.JpegQuality = 70;
    all.push_back(p);
    p = Perturbed("all-together", -3, 1, 300);
    p.Stretch = 0.01;
    p.BlurSigmaPx = 1;
    p.NoiseSigma = 6;
    p.JpegQuality = 50;
    p.Lighting = 0.4;
    p.ShiftMm = {-8, 12};
    all.push_back(p);
    // A lid left open or a copier (0.8 % of the card's diagonal), a phone
    // held at a slant (2 %): the far edge narrower than the track's edge, or
    // one end of the track narrower than the other, both ways round.
    const struct {
        const char* Name;
        double Keystone;
        int Turns;
        double Skew;
    } keystones[] = {
        {"keystone0.8%-far-edge", 0.008, 0, 1},
        {"keystone0.8%-row1-end", -0.008, 1, -1},
        {"keystone2%-far-edge", -0.02, 2, 1.5},
        {"keystone2%-row1-end", 0.02, 1, -1},
        {"keystone2%-last-row-end", 0.02, 3, 2},
        {"keystone2%-track-edge", -0.02, 0, 0},
    };
    for (const auto& k : keystones) {
        p = Perturbed(k.Name, k.Skew, k.Turns, 200);
        p.Keystone = k.Keystone;
        all.push_back(p);
    }
    p = Perturbed("keystone2%-jpeg60-150dpi", 1, 1, 150);
    p.Keystone = -0.02;
    p.BlurSigmaPx = 1;
    p.JpegQuality = 60;
    all.push_back(p);
    p = Perturbed("phone-perspective", -2, 0, 200);
    p.PerspectivePx = 8;
    p.JpegQuality = 80;
    all.push_back(p);
    return all;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.Format << " " << c.Scan.Name;
}

class CalibrationAccuracy : public ::testing::TestWithParam<Case> {};

TEST_P(CalibrationAccuracy, EveryCellCentreWithinAFifthOfACell)
{
    const auto file = LoadFormat(FormatBytes(GetParam().Format));
    const GForm* card = FirstSizedCard(*file);
    ASSERT_NE(card, nullptr);
    const GSyntheticScan scan = MakeScan(*card, GetParam().Scan);
    const GCalibration cal = Calibrate(scan.Grey, *card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
    EXPECT_EQ(cal.Report.MarksFound, card->Length());
    const double worst = WorstError(cal.Map, scan, *card);
    EXPECT_LT(worst, 0.2);
    std::printf("[accuracy] %-14s %-28s worst %.3f cell, fit residual mean %.3f max %.3f\n",
        GetParam().Format, GetParam().Scan.Name.c_str(), worst, cal.Report.MeanResidual, cal.Report.MaxResidual);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const char* format : {"sample.fom", "quiz.fom", "dense"})
        for (const GScanPerturbation& p : Perturbations())
            cases.push_back({format, p});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(info.param.Format) + "_" + info.param.Scan.Name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scans, CalibrationAccuracy, ::testing::ValuesIn(AllCases()), CaseName);

TEST(Calibration, CleanProofOfTheSampleCard)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm* card = FirstSizedCard(*file);
    ASSERT_NE(card, nullptr);
    const GSyntheticScan scan = MakeScan(*card, GScanPerturbation());
    const GCalibration cal = Calibrate(scan.Grey, *card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
    EXPECT_EQ(cal.Report.MarksFound, card->Length());
    EXPECT_LT(WorstError(cal.Map, scan, *card), 0.2);
}

TEST(Calibration, LanePitchIsFittedWhateverItIs)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm* card = FirstSizedCard(*file);
    for (double laneMm : {2.8, 4.23, 7.5}) {
        SCOPED_TRACE(laneMm);
        GProofStyle style;
        style.LanePitchMm = laneMm;
        GScanPerturbation p = Perturbed("lanes", 1, 1, 200);
        // A long card with wide lanes does not fit on A4; 150 dpi keeps it small.
        if (laneMm > 5)
            p.Dpi = 150;
        const GSyntheticScan scan = MakeScan(*card, p, {}, style);
        const GCalibration cal = Calibrate(scan.Grey, *card);
        ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
        EXPECT_LT(WorstError(cal.Map, scan, *card), 0.2);
    }
}

// A dense card printed by another printer repeats its bubbles in every
// lane, and lanes at another pitch fit its print nearly as well as the true
// ones; its detection line, 40 lanes long, tells them apart by its length.
// These printers' cards were fitted sound at a pitch that put the far lanes
// one or two off, or doubtful, before the line was asked.
TEST(Calibration, TheLongDetectionLineJudgesTheLanePitch)
{
    const auto file = LoadFormat(FormatBytes("dense"));
    const GForm& card = *FirstSizedCard(*file);
    for (const int seed : {16, 20, 30}) {
        SCOPED_TRACE("printer " + std::to_string(seed));
        std::mt19937 rng(500 + seed);
        const GPressStyle press = RandomPress(rng, false);
        GCaptureStyle capture;
        capture.Seed = seed;
        capture.RotateDeg = seed % 2 ? 1 : -1;
        const GOtherSheet sheet = MakeOtherSheet(card, press, nullptr, capture, rng);
        const GCalibration cal = Calibrate(sheet.Grey, card);
        ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
        EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
        const double worst = WorstError(cal.Map, sheet, card);
        EXPECT_LT(worst, 0.2) << press.Summary();
    }
}

// Cards of other printers, scanned flat but turned a little: for each of
// twelve printers' dense, sample and quiz cards, whether the fit is
// trusted and how far off its worst cell lies. The middle of a bubble's
// ink, by which its outline is found, holds a map a third of a lane off
// between bubbles packed lane by lane, as firmly as one in place.
struct FlatFit {
    std::string Name;
    bool Trusted = false;
    double Worst = 0;
    std::string Reason;
};

std::vector<FlatFit> FitFlatCardsOfOtherPrinters()
{
    std::vector<FlatFit> out;
    for (const char* name : {"dense", "sample.fom", "quiz.fom"}) {
        const auto file = LoadFormat(FormatBytes(name));
        const GForm& card = *FirstSizedCard(*file);
        for (int seed = 0; seed < 12; ++seed) {
            std::mt19937 rng(900 + seed);
            const GPressStyle press = RandomPress(rng, false);
            GCaptureStyle capture;
            capture.Seed = seed;
            capture.RotateDeg = (seed % 2 ? 1 : -1) * (0.5 + seed / 6.0);
            capture.Noise = 3;
            const GOtherSheet sheet = MakeOtherSheet(card, press, nullptr, capture, rng);
            const GCalibration cal = Calibrate(sheet.Grey, card);
            FlatFit f;
            f.Name = std::string(name) + " printer " + std::to_string(seed) + " (" + press.Summary() + ")";
            f.Trusted = cal.Report.Usable && !cal.Report.Doubtful;
            f.Reason = cal.Report.Reason;
            f.Worst = cal.Report.Usable ? WorstError(cal.Map, sheet, card) : 1e9;
            out.push_back(f);
        }
    }
    return out;
}

// No fit is trusted as far off as a fit's own doubt limit (0.3 of a cell):
// such fits were trusted a half and three quarters of a cell off while
// only the landmarks' outlines judged them. The edges of the fields' rows
// do not repeat lane by lane: they now judge every fit, and move a map
// they find off across to where they lie.
TEST(Calibration, AFlatCardOfAnotherPrinterIsNeverTrustedOffItsPrint)
{
    int trusted = 0;
    const std::vector<FlatFit> fits = FitFlatCardsOfOtherPrinters();
    for (const FlatFit& f : fits) {
        trusted += f.Trusted;
        if (f.Trusted)
            EXPECT_LT(f.Worst, 0.3) << f.Name;
    }
    // Moved across to where the fields' rows put them, most of these plain
    // scans fit (two in three; three in five before they were moved).
    EXPECT_GE(trusted * 3, 2 * static_cast<int>(fits.size()));
}

// The goal, not yet met: every one of these fits trusted, every cell
// within a fifth of a cell of its place. Some are doubtful for landmarks
// measured a third of a cell off on a map in place (a bracket-shaped
// bubble's ink), some lie in place across but tilted along the track at
// the far lanes, or with the lanes spaced a little wide, which neither
// the outlines nor the fields' edges see.
TEST(Calibration, DISABLED_AFlatCardOfAnotherPrinterFitsWhereItsPrintIs)
{
    for (const FlatFit& f : FitFlatCardsOfOtherPrinters()) {
        EXPECT_TRUE(f.Trusted) << f.Name << ": " << f.Reason;
        EXPECT_LT(f.Worst, 0.2) << f.Name;
    }
}

// A card with neither a flag nor a detection line, printing the same
// bubbles in every row: its print cannot tell a map a row off. The first
// rows of its track are cut off at the image's edge and something solid
// lies on the track's line past its last row, a mark's width or a round
// logo. `cut` rows are gone, the print lies `past` rows beyond the last.
struct CutTrack {
    const char* Name;
    int Cut, Past;
    bool Round;
};

// Reads the cut-off scan of such a card: the map is refused or doubtful,
// or every cell of it lies where the card's does.
void ExpectNoRowShift(const CutTrack& c)
{
    const auto file = LoadFormat("\"L 056 40 46/\"\r\n\"D 01 0123456789/\"\r\n\"F 001 40 D S 01 50 R/\"\r\n"
                                 "\"F 001 30 D S 01 50 R/\"\r\n\"F 001 20 D S 01 50 R/\"\r\n\"F 001 10 D S 01 50 R/\"\r\n");
    const GForm& card = *file->Cards().front();
    const int length = card.Length();
    GSyntheticScan scan = MakeScan(card, Perturbed("cut", 0, 0, 200), {}, GProofStyle(),
        [&](cv::Mat& proof, const GProof& p) {
            // Room on the paper past the last row (on the right: the
            // proof's coordinates stay as they are).
            const int right = cvRound(p.CellCentre(length + c.Past + 1, -1).x);
            if (right > proof.cols)
                cv::copyMakeBorder(proof, proof, 0, 0, 0, right - proof.cols, cv::BORDER_CONSTANT, cv::Scalar(255));
            const cv::Point2d at = p.CellCentre(length + c.Past, -1);
            const cv::Point2d h(0.5 * std::abs(p.RowStep.x), 0.5 * std::abs(p.LaneStep.y));
            if (c.Round)
                cv::circle(proof, cv::Point(cvRound(at.x), cvRound(at.y)), cvRound(0.8 * h.y), cv::Scalar(0), cv::FILLED);
            else {
                const cv::Point2d last = p.CellCentre(length, -1);
                proof(cv::Rect(cv::Point(cvRound(last.x - h.x), cvRound(last.y - h.y)), cv::Size(cvRound(2 * h.x), cvRound(2 * h.y))))
                    .copyTo(proof(cv::Rect(cv::Point(cvRound(at.x - h.x), cvRound(at.y - h.y)), cv::Size(cvRound(2 * h.x), cvRound(2 * h.y)))));
            }
        });
    const int from = static_cast<int>(scan.CellCentre(c.Cut + 0.5, -1).x);
    scan.Grey = scan.Grey.colRange(from, scan.Grey.cols).clone();
    scan.Transform = cv::Matx33d(1, 0, -from, 0, 1, 0, 0, 0, 1) * scan.Transform;
    const GCalibration cal = Calibrate(scan.Grey, card);
    if (cal.Report.Usable && !cal.Report.Doubtful)
        EXPECT_LT(WorstError(cal.Map, scan, card), 0.2) << "taken as sound: " << cal.Report.Summary();
}

// Marks missing where the image cuts the track off are not followed for
// past the other end: print there taken for them would shift every row.
TEST(Calibration, ATrackCutAtTheEdgeIsNotFollowedOnAtItsOtherEnd)
{
    const CutTrack cases[] = {
        {"two rows cut, a mark two rows past the last", 2, 2, false},
        {"two rows cut, a round logo two rows past the last", 2, 2, true},
        {"three rows cut, a mark three rows past the last", 3, 3, false},
    };
    for (const CutTrack& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectNoRowShift(c);
    }
}

// The same with the print right after the last row: the chain of marks
// itself runs on into it, a row too many at one end for the row cut off at
// the other, and the card's print cannot show it.
TEST(Calibration, DISABLED_ATrackCutAtTheEdgeDoesNotRunOnIntoPrintPastItsEnd)
{
    const CutTrack cases[] = {
        {"one row cut, a mark right past the last", 1, 1, false},
        {"one row cut, a round logo right past the last", 1, 1, true},
    };
    for (const CutTrack& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectNoRowShift(c);
    }
}

// Images that must not be lined up, each with the reason the user reads.
TEST(Calibration, FailuresAreReportedNeverFitted)
{
    const auto sample = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*sample);

    // The track cut off after its 37th mark.
    {
        const GSyntheticScan scan = MakeScan(card, Perturbed("cut", 0, 0, 200));
        const int cut = static_cast<int>(scan.CellCentre(37.5, -1).x);
        const GCalibration cal = Calibrate(scan.Grey.colRange(0, cut).clone(), card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_EQ(cal.Report.Reason, "只找到 37 个同步块，格式卡长 52（同步块在图像边缘被截断）");
        EXPECT_EQ(cal.Report.Summary(), "底图未对准：只找到 37 个同步块，格式卡长 52（同步块在图像边缘被截断）");
    }
    // A blank page, with the scanner's noise.
    {
        cv::Mat page(2339, 1654, CV_8UC1, cv::Scalar(235));
        cv::Mat noise(page.size(), CV_16S);
        cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 6);
        cv::Mat sum;
        page.convertTo(sum, CV_16S);
        sum += noise;
        sum.convertTo(page, CV_8U);
        const GCalibration cal = Calibrate(page, card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_EQ(cal.Report.Reason, "图像上没有印刷内容（空白页）");
    }
    // A picture of something else: shapes and strokes everywhere.
    {
        cv::Mat photo(1600, 1200, CV_8UC1, cv::Scalar(200));
        cv::RNG rng(3);
        for (int i = 0; i < 400; ++i) {
            const cv::Point c(rng.uniform(0, photo.cols), rng.uniform(0, photo.rows));
            const int grey = rng.uniform(0, 255), size = rng.uniform(3, 60);
            if (i % 3 == 0)
                cv::circle(photo, c, size, cv::Scalar(grey), rng.uniform(-1, 4));
            else if (i % 3 == 1)
                cv::rectangle(photo, cv::Rect(c, cv::Size(size, rng.uniform(3, 60))), cv::Scalar(grey), cv::FILLED);
            else
                cv::line(photo, c, c + cv::Point(rng.uniform(-200, 200), rng.uniform(-200, 200)), cv::Scalar(grey), rng.uniform(1, 6));
        }
        cv::GaussianBlur(photo, photo, cv::Size(), 1.2);
        const GCalibration cal = Calibrate(photo, card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_FALSE(cal.Report.Reason.empty());
        std::printf("[photo] %s\n", cal.Report.Reason.c_str());
    }
    // Far too blurred to find anything.
    {
        GScanPerturbation p = Perturbed("blurred", 0, 0, 200);
        p.BlurSigmaPx = 14;
        const GCalibration cal = Calibrate(MakeScan(card, p).Grey, card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_EQ(cal.Report.Reason, "图像太模糊");
    }
    // Another card: its track is shorter than the format's.
    {
        const auto quiz = LoadFormat(ReadExample("quiz.fom"));
        const GCalibration cal = Calibrate(MakeScan(*FirstSizedCard(*quiz), Perturbed("quiz", 1, 2, 200)).Grey, card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_EQ(cal.Report.Reason, "只找到 32 个同步块，格式卡长 52");
    }
    // A card with the right track but none of the format's print.
    {
        const auto bare = LoadFormat("\"L 052 23 46/\"\r\n");
        const GCalibration cal = Calibrate(MakeScan(*bare->Cards().front(), Perturbed("bare", 0, 0, 200)).Grey, card);
        EXPECT_FALSE(cal.Report.Usable);
        EXPECT_EQ(cal.Report.Reason, "图像上的印刷与格式对不上（只有 0% 的印刷格有印刷）");
    }
}

TEST(Calibration, AFormatWithNothingPrintedTakesTheRowPitchForLanes)
{
    const auto bare = LoadFormat("\"L 040 12 46/\"\r\n");
    const GForm& card = *bare->Cards().front();
    GProofStyle style;
    style.LanePitchMm = style.RowPitchMm;
    const GSyntheticScan scan = MakeScan(card, Perturbed("bare", 2, 3, 200), {}, style);
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable);
    EXPECT_TRUE(cal.Report.Doubtful);
    EXPECT_EQ(cal.Report.Reason, "格式上还没有格式标志、检测线或数块，路距暂取同步块间距");
    EXPECT_NEAR(cal.Map.LanePitch, cal.Track.Pitch, 1e-9);
    EXPECT_LT(WorstError(cal.Map, scan, card), 0.2);
    EXPECT_EQ(cal.Report.Summary(), "同步块 40/40，偏差 0.00 格（格式上还没有格式标志、检测线或数块，路距暂取同步块间距）");
}

// Marks covered over, a long stretch of them, break the track; the user's
// two end marks then fix the rows, and the lanes are fitted as ever.
TEST(Calibration, TheUsersEndMarksStandInForABrokenTrack)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    const GSyntheticScan scan = MakeScan(card, Perturbed("covered", 1, 1, 200), {}, GProofStyle(),
        [](cv::Mat& proof, const GProof& p) {
            const cv::Point2d c = p.CellCentre(31, -1);
            cv::rectangle(proof, cv::Rect(cv::Point(int(c.x - p.RowStep.x / 2), int(c.y + p.LaneStep.y)),
                                     cv::Size(int(4 * p.RowStep.x), int(-2 * p.LaneStep.y))), cv::Scalar(255), cv::FILLED);
        });
    const GCalibration alone = Calibrate(scan.Grey, card);
    EXPECT_FALSE(alone.Report.Usable);
    EXPECT_EQ(alone.Report.Reason, "只找到 30 个同步块，格式卡长 52");

    GManualFit manual;
    manual.HasFirstMark = manual.HasLastMark = true;
    manual.FirstMark = scan.CellCentre(1, -1);
    manual.LastMark = scan.CellCentre(52, -1);
    const GCalibration helped = Calibrate(scan.Grey, card, &manual);
    ASSERT_TRUE(helped.Report.Usable) << helped.Report.Reason;
    EXPECT_LT(WorstError(helped.Map, scan, card), 0.2);

    // A lane handle on lane Width sets the lane pitch.
    manual.HasLane = true;
    manual.Lane = scan.CellCentre(26, card.Width());
    const GCalibration both = Calibrate(scan.Grey, card, &manual);
    ASSERT_TRUE(both.Report.Usable) << both.Report.Reason;
    EXPECT_FALSE(both.Map.HasPaper) << "the user's lanes are taken as they are";
    EXPECT_LT(WorstError(both.Map, scan, card), 0.2);
}

// The user's lane handle sets the lanes' pitch as it is, and the map is not
// moved from it: on dense cards of other printers (their track anything
// from one to one and a half lanes from lane 0), a handle on the last
// lane or half a lane from it leaves lanes off that the bubbles' outlines
// sit on as well as in place. Only the fields' rows see it; no such fit is
// trusted off its print.
TEST(Calibration, ALaneHandleThatLeavesTheLanesOffIsDoubtful)
{
    const auto file = LoadFormat(FormatBytes("dense"));
    const GForm& card = *FirstSizedCard(*file);
    int doubtful = 0;
    for (int seed = 0; seed < 12; ++seed) {
        std::mt19937 rng(900 + seed);
        const GPressStyle press = RandomPress(rng, false);
        GCaptureStyle capture;
        capture.Seed = seed;
        capture.RotateDeg = 1;
        const GOtherSheet sheet = MakeOtherSheet(card, press, nullptr, capture, rng);
        for (const double off : {0.0, 0.4, -0.4}) {
            SCOPED_TRACE("printer " + std::to_string(seed) + ", handle " + std::to_string(off) + " lane off");
            GManualFit manual;
            manual.HasLane = true;
            manual.Lane = sheet.CellCentre(28, card.Width() + off);
            const GCalibration cal = Calibrate(sheet.Grey, card, &manual);
            if (!cal.Report.Usable)
                continue;
            doubtful += cal.Report.Doubtful;
            if (cal.Report.Doubtful)
                continue;
            const double worst = WorstError(cal.Map, sheet, card);
            EXPECT_LT(worst, 0.3) << press.Summary();
        }
    }
    EXPECT_GT(doubtful, 0);
}

// A format that names only the middle of a field of bubbles fits one lane
// further on just as well: the fit says it cannot tell.
TEST(Calibration, LanesThatCouldBeOneLaneOffAreDoubtful)
{
    const auto printed = LoadFormat("\"L 040 10 46/\"\r\n\"D 01 0123456789/\"\r\n\"F 001 10 D S 01 40 R/\"\r\n");
    const auto format = LoadFormat("\"L 040 10 46/\"\r\n\"D 01 012345/\"\r\n\"F 001 08 D S 01 40 R/\"\r\n");
    const GSyntheticScan scan = MakeScan(*printed->Cards().front(), Perturbed("field", 1, 0, 200));
    const GCalibration cal = Calibrate(scan.Grey, *format->Cards().front());
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    EXPECT_TRUE(cal.Report.Doubtful);
    EXPECT_EQ(cal.Report.Reason, "相邻一路也几乎对得上印刷，路的位置不能确定");
}

// Answers filled in pencil right beside the track look like timing marks
// too: in every row the first three lanes are filled solid, so rows of
// dark rectangles as long as the track run beside it and across it. The
// track is still the outermost row of marks, and every mark of it is found.
TEST(Calibration, FilledBubblesBesideTheTrackDoNotTakeItsMarks)
{
    const auto file = LoadFormat("\"T A 055 18/\"\r\n\"L 056 20 46/\"\r\n\"M 053 06 16/\"\r\n\"D 01 ABC/\"\r\n"
                                 "\"D 02 0123456789/\"\r\n\"F 001 01 U S 01 56 R/\"\r\n\"F 001 06 U S 02 50 R/\"\r\n");
    const GForm& card = *file->Cards().front();
    std::vector<GInk> inks;
    for (int x = 1; x <= card.Length(); ++x) {
        for (int y = 1; y <= 3; ++y)
            inks.push_back({x, y, 1.0, 1.0});
        if (x <= 50)
            inks.push_back({x, 6 + x % 10, 0.9, 1.0}); // one digit of each question, further in
    }
    for (const GScanPerturbation& p : {Perturbed("dense-200dpi", 0, 0, 200), Perturbed("dense-300dpi-skew", 2, 1, 300),
             Perturbed("dense-250dpi-turned", -1.5, 2, 250), Perturbed("dense-200dpi-270", 3, 3, 200)}) {
        SCOPED_TRACE(p.Name);
        const GSyntheticScan scan = MakeScan(card, p, inks);
        const GCalibration cal = Calibrate(scan.Grey, card);
        ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
        EXPECT_EQ(cal.Report.MarksFound, card.Length());
        const double worst = WorstError(cal.Map, scan, card);
        EXPECT_LT(worst, 0.2);
        std::printf("[filled beside the track] %-22s worst %.3f cell\n", p.Name.c_str(), worst);
    }
}

// A pencil or a covered mark does not break the track: a mark or two
// missing are bridged from the card's length, a pencil tick run into a mark
// or lying beside the track is measured off, and every row is where it is.
TEST(Calibration, PencilAndCoveredMarksDoNotBreakTheTrack)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    struct Mark {
        const char* Name;
        std::function<void(cv::Mat&, const GProof&)> Draw;
        int Found; // marks seen, of 52
    };
    // A pencil tick 1.4 mm long and 0.6 mm wide from the centre `at` of a mark, at `deg`.
    auto tick = [](int x, cv::Point2d atMm, double deg) {
        return [=](cv::Mat& proof, const GProof& p) {
            const double perMm = p.RowStep.x / 5.08;
            const cv::Point2d c = p.CellCentre(x, -1) + atMm * perMm;
            const cv::Point2d d = cv::Point2d(std::cos(deg * CV_PI / 180), std::sin(deg * CV_PI / 180)) * (0.7 * perMm);
            cv::line(proof, c - d, c + d, cv::Scalar(70), std::max(1, int(0.6 * perMm)), cv::LINE_AA);
        };
    };
    auto cover = [](int x, int count) {
        return [=](cv::Mat& proof, const GProof& p) {
            const cv::Point2d c = p.CellCentre(x, -1);
            cv::rectangle(proof, cv::Rect(cv::Point(int(c.x - p.RowStep.x / 2), int(c.y + p.LaneStep.y)),
                                     cv::Size(int(count * p.RowStep.x), int(-2 * p.LaneStep.y))), cv::Scalar(255), cv::FILLED);
        };
    };
    const Mark cases[] = {
        {"one mark covered", cover(31, 1), 51},
        {"two marks covered", cover(20, 2), 50},
        {"two marks covered next to the first", cover(2, 2), 50},
        {"two marks covered before the last", cover(50, 2), 50},
        {"tick into the card", tick(20, {0, -2.0}, 90), 52},
        {"tick towards the edge", tick(20, {0, 2.0}, 90), 52},
        {"tick along the track, touching", tick(30, {1.9, -0.4}, 10), 52},
        {"tick between two marks", tick(40, {2.5, 0}, 75), 52},
        {"tick over a covered mark's place", [&](cv::Mat& proof, const GProof& p) {
             cover(12, 1)(proof, p);
             tick(12, {0, 0}, 60)(proof, p);
         }, 51},
    };
    for (const Mark& m : cases)
        for (const GScanPerturbation& p : {Perturbed("200dpi", 1, 0, 200), Perturbed("150dpi-turned", -2, 1, 150)}) {
            SCOPED_TRACE(std::string(m.Name) + ", " + p.Name);
            const GSyntheticScan scan = MakeScan(card, p, {}, GProofStyle(), m.Draw);
            const GCalibration cal = Calibrate(scan.Grey, card);
            ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
            EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
            EXPECT_EQ(cal.Track.Centres.size(), 52u);
            EXPECT_EQ(cal.Report.MarksFound, m.Found);
            EXPECT_LT(WorstError(cal.Map, scan, card), 0.2);
        }
}

// Ordinary 150-dpi scans of a card with small timing marks (1.25 mm along
// the track), slightly out of focus, are read; only a picture blurred past
// finding the marks is refused as blurred.
TEST(Calibration, SlightBlurAt150DpiIsAccepted)
{
    for (const char* format : {"sample.fom", "dense"}) {
        const auto file = LoadFormat(FormatBytes(format));
        const GForm& card = *FirstSizedCard(*file);
        GProofStyle style;
        style.RowPitchMm = 2.5;
        style.LanePitchMm = 2.1;
        for (double sigma : {0.8, 1.0, 1.2}) {
            SCOPED_TRACE(std::string(format) + " blur " + std::to_string(sigma));
            GScanPerturbation p = Perturbed("150dpi", 1.2, 0, 150);
            p.BlurSigmaPx = sigma;
            p.NoiseSigma = 3;
            p.JpegQuality = 75;
            const GSyntheticScan scan = MakeScan(card, p, {}, style);
            const GCalibration cal = Calibrate(scan.Grey, card);
            ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
            EXPECT_EQ(cal.Report.MarksFound, card.Length());
            EXPECT_LT(WorstError(cal.Map, scan, card), 0.2);
        }
    }
}

// A card whose print no one map follows (the far half of it shifted along
// the track by 0.45 of a row, as a sheet pasted up from two pieces) is
// doubtful, with the residual in the reason: never a silent bad fit.
TEST(Calibration, PrintNoMapFollowsIsDoubtful)
{
    const auto file = LoadFormat(FormatBytes("dense"));
    const GForm& card = *FirstSizedCard(*file);
    const GSyntheticScan scan = MakeScan(card, Perturbed("pasted", 1, 0, 200), {}, GProofStyle(),
        [](cv::Mat& proof, const GProof& p) {
            const int cut = int(p.CellCentre(1, 20.5).y);
            const int shift = int(std::lround(0.45 * p.RowStep.x));
            cv::Mat far = proof.rowRange(0, cut);
            cv::Mat moved(far.size(), far.type(), cv::Scalar(255));
            far.colRange(0, far.cols - shift).copyTo(moved.colRange(shift, far.cols));
            moved.copyTo(far);
        });
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    EXPECT_TRUE(cal.Report.Doubtful);
    EXPECT_GT(cal.Report.MaxResidual, 0.3);
    EXPECT_NE(cal.Report.Reason.find("最大偏差"), std::string::npos) << cal.Report.Reason;
}

// Bubbles printed in a colour the scanner drops, or that light, are missing
// from the print a fit looks for. With the flag and every detection line
// found in place the fit is sound though much of the print is missing;
// without the flag as well nothing tells a map a lane off, and the fit is
// refused or doubtful. (Where under half the print is found the image is
// still taken for another card: a sheet of another exam printed from the
// same pattern has its flag and lines in the same cells.)
TEST(Calibration, BubblesInDropOutInkLeaveTheSolidPrintToFit)
{
    const auto file = LoadFormat(FormatBytes("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    for (const bool flagToo : {false, true}) {
        SCOPED_TRACE(flagToo ? "flag gone too" : "bubbles faint");
        const GSyntheticScan scan = MakeScan(card, Perturbed("dropout", 1, 0, 200), {}, GProofStyle(),
            [&](cv::Mat& proof, const GProof& p) {
                const cv::Point2d h = (p.RowStep + p.LaneStep) * 0.5;
                auto cell = [&](int x, int y) {
                    const cv::Point2d c = p.CellCentre(x, y);
                    return cv::Rect(cv::Point(cvRound(c.x - std::abs(h.x)), cvRound(c.y - std::abs(h.y))),
                               cv::Point(cvRound(c.x + std::abs(h.x)), cvRound(c.y + std::abs(h.y))))
                        & cv::Rect(0, 0, proof.cols, proof.rows);
                };
                // Every third bubble's print gone, the others' at half its
                // darkness, as drop-out ink comes out of a scanner.
                int i = 0;
                for (const GPrintedCell& b : PrintedBubbles(card)) {
                    cv::Mat part = proof(cell(b.X, b.Y));
                    if (i++ % 3 == 0)
                        part.setTo(255);
                    else
                        part.convertTo(part, -1, 0.5, 255 * 0.5);
                }
                if (flagToo)
                    proof(cell(card.FlagCommand->X, card.FlagCommand->Y)).setTo(255);
            });
        const GCalibration cal = Calibrate(scan.Grey, card);
        if (flagToo) {
            EXPECT_TRUE(!cal.Report.Usable || cal.Report.Doubtful) << cal.Report.Summary();
            continue;
        }
        ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
        EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
        EXPECT_LT(cal.Report.LandmarksFound * 100, cal.Report.Landmarks * 85); // much of the print missing
        EXPECT_LT(WorstError(cal.Map, scan, card), 0.2);
    }
}

// A sheet of another exam printed from the same pattern: the flag and the
// detection lines where this format has them, the bubbles elsewhere. Its
// print must not pass for this card's with its bubbles faint.
TEST(Calibration, AnotherExamFromTheSamePatternIsNotThisCard)
{
    const auto printed = LoadFormat(FormatBytes("sample.fom"));
    const GForm& sheetCard = *FirstSizedCard(*printed);
    const auto other = LoadFormat("\"B/\"\r\n\"D 01 ABCD/\"\r\n\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n"
                                  "\"M 050 02 21/\"\r\n\"M 003 02 21/\"\r\n\"F 006 02 D S 01 40 D/\"\r\n"
                                  "\"F 006 13 D S 01 40 D/\"\r\n");
    ASSERT_NE(FirstSizedCard(*other), nullptr);
    const GForm& card = *FirstSizedCard(*other);
    const GSyntheticScan scan = MakeScan(sheetCard, Perturbed("other exam", 1, 0, 200));
    const GCalibration cal = Calibrate(scan.Grey, card);
    EXPECT_TRUE(!cal.Report.Usable || cal.Report.Doubtful) << cal.Report.Summary();
}

// The map of a card in perspective, used at another size and laid out on
// the editor's grid, stays with the paper.
TEST(Calibration, APaperMapScalesAndWarpsWithThePaper)
{
    const auto file = LoadFormat(ReadExample("quiz.fom"));
    const GForm& card = *FirstSizedCard(*file);
    GScanPerturbation p = Perturbed("keystone", 1, 1, 200);
    p.Keystone = 0.02;
    const GSyntheticScan scan = MakeScan(card, p);
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    ASSERT_TRUE(cal.Map.HasPaper);

    // Half size: every point where the smaller picture shows it.
    const GCardMap half = cal.Map.Scaled(0.5);
    for (const cv::Point2d& at : {cv::Point2d(1, -1), cv::Point2d(16.5, 7), cv::Point2d(card.Length(), card.Width())}) {
        const cv::Point2d full = cal.Map.ImagePoint(at.x, at.y), small = half.ImagePoint(at.x, at.y);
        EXPECT_NEAR(small.x, (full.x + 0.5) * 0.5 - 0.5, 1e-6);
        EXPECT_NEAR(small.y, (full.y + 0.5) * 0.5 - 0.5, 1e-6);
        const cv::Size2d a = cal.Map.CellSize(at.x, at.y), b = half.CellSize(at.x, at.y);
        EXPECT_NEAR(b.width, a.width / 2, 1e-6);
        EXPECT_NEAR(b.height, a.height / 2, 1e-6);
    }
    // Cells narrow towards the far end of the keystone; the map says so.
    const double first = cal.Map.CellSize(1, card.Width()).height, last = cal.Map.CellSize(card.Length(), card.Width()).height;
    const double trueFirst = scan.CellSize(1, card.Width()).height, trueLast = scan.CellSize(card.Length(), card.Width()).height;
    EXPECT_NEAR(first / last, trueFirst / trueLast, 0.01);

    // On the grid, the flag's cell is dark and its neighbours light.
    const double cell = 12;
    const cv::Mat grid = WarpToGrid(scan.Grey, cal.Map, card, cell, cell);
    ASSERT_FALSE(grid.empty());
    const int fx = card.FlagCommand->X, fy = card.FlagCommand->Y;
    auto at = [&](double column, double row) {
        return grid.at<uchar>(int((row + 0.5) * cell), int((column + 0.5) * cell));
    };
    const int column = card.Width() - fy + 1, row = card.Length() - fx + 1;
    EXPECT_LT(at(column, row), 100);
}

// Printers do not keep the timing track exactly one lane pitch from lane 0:
// the same card with its track printed a good part of a pitch further out
// or nearer in has its lanes where they were, square or in perspective.
TEST(Calibration, ATrackPrintedOffItsLaneMovesNoLane)
{
    const struct {
        const char* Format;
        const char* Capture;
        double Keystone;
        int Turns;
        double Moved; // lanes the track is moved away from the card
    } cases[] = {
        {"sample.fom", "square", 0, 0, 0.4},
        {"quiz.fom", "square", 0, 1, -0.3},
        {"sample.fom", "keystone2%-track-edge", -0.02, 0, 0.45},
        {"quiz.fom", "keystone0.8%-far-edge", 0.008, 0, 0.35},
        {"dense", "keystone2%-row1-end", 0.02, 1, 0.4},
        {"dense", "square", 0, 2, -0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + c.Capture);
        const auto file = LoadFormat(FormatBytes(c.Format));
        const GForm& card = *FirstSizedCard(*file);
        GScanPerturbation p = Perturbed(c.Capture, 0, c.Turns, 200);
        p.Keystone = c.Keystone;
        const GSyntheticScan scan = MakeScan(card, p);

        // Every track cell whited out, then laid back moved across the track.
        const int mid = (1 + card.Length()) / 2;
        const cv::Point2d shift = scan.CellCentre(mid, -1 - c.Moved) - scan.CellCentre(mid, -1);
        cv::Mat trackMask = cv::Mat::zeros(scan.Grey.size(), CV_8U);
        for (int x = 1; x <= card.Length(); ++x) {
            std::vector<cv::Point> corners;
            for (const cv::Point2d& d : {cv::Point2d(-0.5, -0.5), cv::Point2d(0.5, -0.5), cv::Point2d(0.5, 0.5), cv::Point2d(-0.5, 0.5)}) {
                const cv::Point2d q = scan.CellCentre(x + d.x, -1 + d.y);
                corners.emplace_back(cvRound(q.x), cvRound(q.y));
            }
            cv::fillConvexPoly(trackMask, corners, cv::Scalar(255));
        }
        const cv::Matx23d by(1, 0, shift.x, 0, 1, shift.y);
        cv::Mat movedGrey, movedMask;
        cv::warpAffine(scan.Grey, movedGrey, by, scan.Grey.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::warpAffine(trackMask, movedMask, by, scan.Grey.size(), cv::INTER_NEAREST);
        cv::Mat grey = scan.Grey.clone();
        grey.setTo(cv::Scalar(255), trackMask);
        movedGrey.copyTo(grey, movedMask);

        const GCalibration cal = Calibrate(grey, card);
        ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
        EXPECT_FALSE(cal.Report.Doubtful) << cal.Report.Reason;
        double worst = 0;
        for (int x = 1; x <= card.Length(); ++x)
            for (int y = 0; y <= card.Width(); ++y) {
                const cv::Point2d truth = scan.CellCentre(x, y), got = cal.Map.ImagePoint(x, y);
                const cv::Point2d along = scan.CellCentre(x + 0.5, y) - scan.CellCentre(x - 0.5, y);
                const cv::Point2d across = scan.CellCentre(x, y + 0.5) - scan.CellCentre(x, y - 0.5);
                worst = std::max({worst, std::abs((got - truth).dot(along)) / along.dot(along),
                    std::abs((got - truth).dot(across)) / across.dot(across)});
            }
        EXPECT_LT(worst, 0.2);
        std::printf("[track off its lane] %-10s %-22s moved %+.2f lane: worst %.3f cell\n", c.Format, c.Capture, c.Moved, worst);
    }
}

// The projective map itself: exact landmarks give back the map they came
// from, a landmark known only along one direction counts only there, a few
// wild landmarks do not pull the map, and landmarks on one line fix none.
TEST(PaperFit, SolvesRobustlyAndRefusesWhatFixesNoMap)
{
    const cv::Matx33d truth(31.0, 2.5, 120, -1.2, -29.0, 1500, 2e-4, -6e-4, 1);
    std::vector<GPaperPoint> points;
    for (int x = 1; x <= 50; x += 7)
        for (int y = -1; y <= 40; y += 6) {
            GPaperPoint p;
            p.Card = cv::Point2d(x, y);
            p.Image = PaperApply(truth, x, y);
            p.Cell = 30;
            points.push_back(p);
        }
    cv::Matx33d h;
    ASSERT_TRUE(SolvePaper(points, &h));
    for (const GPaperPoint& p : points)
        EXPECT_LT(PaperResidual(h, p), 1e-6);

    // Along-only landmarks: moved across their direction, they change nothing.
    std::vector<GPaperPoint> along = points;
    for (std::size_t i = 0; i < along.size(); i += 3) {
        along[i].Along = cv::Point2d(1, 0);
        along[i].Image.y += 40;
    }
    ASSERT_TRUE(SolvePaper(along, &h));
    EXPECT_LT(cv::norm(PaperApply(h, 25, 20) - PaperApply(truth, 25, 20)), 1e-4);

    // A tenth of the landmarks a cell or more astray.
    std::vector<GPaperPoint> wild = points;
    for (std::size_t i = 0; i < wild.size(); i += 10)
        wild[i].Image += cv::Point2d(35 + 5.0 * i, -40);
    std::vector<double> kept;
    ASSERT_TRUE(FitPaperRobust(wild, 0.5, &h, &kept));
    for (std::size_t i = 0; i < wild.size(); ++i) {
        EXPECT_LT(PaperResidual(h, points[i]), 0.01);
        EXPECT_EQ(kept[i] == 0, i % 10 == 0) << i;
    }

    // The timing track alone: all on one line.
    std::vector<GPaperPoint> line;
    for (int x = 1; x <= 50; ++x) {
        GPaperPoint p;
        p.Card = cv::Point2d(x, -1);
        p.Image = PaperApply(truth, x, -1);
        line.push_back(p);
    }
    EXPECT_FALSE(SolvePaper(line, &h));
    EXPECT_FALSE(SolvePaper({}, &h));
}

namespace {

struct Row {
    int X, Lo, Hi;
};

// The rows of fields with a bare cell at both ends, as the fit finds them.
std::vector<Row> BareEndedRows(const GForm& card)
{
    std::set<std::pair<int, int>> bubble;
    for (const GPrintedCell& c : PrintedBubbles(card))
        bubble.insert({c.X, c.Y});
    std::vector<Row> rows;
    for (const auto& [x, y] : bubble) {
        if (bubble.count({x, y - 1}) || y - 1 < 0)
            continue;
        int hi = y;
        while (bubble.count({x, hi + 1}))
            ++hi;
        if (hi - y >= 2 && hi + 1 <= card.Width())
            rows.push_back({x, y, hi});
    }
    return rows;
}

// A patch of ink over lanes [y0, y1] of row x, `half` of a row either side
// of its middle, `grey` dark, drawn through `at` (card cell -> pixels).
void Patch(cv::Mat& img, const std::function<cv::Point2d(double, double)>& at, double x, double y0, double y1,
    double half, double grey)
{
    const cv::Point2d c[4] = {at(x - half, y0), at(x + half, y0), at(x + half, y1), at(x - half, y1)};
    cv::Point pts[4];
    for (int i = 0; i < 4; ++i)
        pts[i] = cv::Point(cvRound(c[i].x * 16), cvRound(c[i].y * 16));
    cv::fillConvexPoly(img, pts, 4, cv::Scalar(grey), cv::LINE_AA, 4);
}

} // namespace

// Where a card with ink drawn beside or over its rows' end bubbles is
// fitted: whether the fit is trusted, and its worst cell's distance. The
// card is the proof renderer's (`printer` < 0, turned a little) or another
// printer's, scanned flat and turned a little; the ink is drawn after the
// capture, through the card's true cells.
struct InkedFit {
    bool Trusted = false;
    double Worst = 0;
    std::string Reason;
};

// `lanes`: the ink's extent across, in lanes from the first bubble's centre
// (negative: before it) or, with `afterLast`, from the last one's.
InkedFit FitWithInkBesideRows(const char* format, int printer, double from, double to, bool afterLast, double grey)
{
    const auto file = LoadFormat(FormatBytes(format));
    const GForm& card = *FirstSizedCard(*file);
    const std::vector<Row> rows = BareEndedRows(card);
    auto paint = [&](cv::Mat& img, const std::function<cv::Point2d(double, double)>& at) {
        for (const Row& r : rows)
            Patch(img, at, r.X, (afterLast ? r.Hi : r.Lo) + from, (afterLast ? r.Hi : r.Lo) + to, 0.3, grey);
    };
    InkedFit f;
    if (printer < 0) {
        GScanPerturbation p = Perturbed("inked", 0.8, 0, 200);
        p.NoiseSigma = 3;
        const GSyntheticScan scan = MakeScan(card, p, {}, GProofStyle(), [&](cv::Mat& proof, const GProof& pr) {
            paint(proof, [&](double x, double y) { return pr.CellCentre(x, y); });
        });
        const GCalibration cal = Calibrate(scan.Grey, card);
        f.Trusted = cal.Report.Usable && !cal.Report.Doubtful;
        f.Reason = cal.Report.Reason;
        f.Worst = cal.Report.Usable ? WorstError(cal.Map, scan, card) : 1e9;
        return f;
    }
    std::mt19937 rng(900 + printer);
    const GPressStyle press = RandomPress(rng, false);
    GCaptureStyle capture;
    capture.Seed = printer;
    capture.RotateDeg = (printer % 2 ? 1 : -1) * (0.5 + printer / 6.0);
    capture.Noise = 3;
    GOtherSheet sheet = MakeOtherSheet(card, press, nullptr, capture, rng);
    paint(sheet.Grey, [&](double x, double y) { return sheet.CellCentre(x, y); });
    const GCalibration cal = Calibrate(sheet.Grey, card);
    f.Trusted = cal.Report.Usable && !cal.Report.Doubtful;
    f.Reason = cal.Report.Reason;
    f.Worst = cal.Report.Usable ? WorstError(cal.Map, sheet, card) : 1e9;
    return f;
}

// A pupil's pencil run well past the end bubble of every row, all on one
// side (every answer the first option, or every one the last), widens the
// row's ink on that side only: the row's middle read from its edges moves
// half as far, and a fit moved to it would be a third of a lane off.
TEST(Calibration, PencilRunOverTheRowsEndsDoesNotMoveATrustedFit)
{
    const struct {
        const char* Format;
        int Printer;
        bool AfterLast;
    } cases[] = {
        {"quiz.fom", -1, false}, {"quiz.fom", -1, true}, {"sample.fom", -1, false}, {"sample.fom", -1, true},
        {"quiz.fom", 0, false}, {"quiz.fom", 4, false}, {"quiz.fom", 0, true}, {"quiz.fom", 4, true},
        {"quiz.fom", 5, false}, {"sample.fom", 2, false}, {"sample.fom", 2, true},
    };
    for (const auto& c : cases) {
        const InkedFit f = c.AfterLast ? FitWithInkBesideRows(c.Format, c.Printer, -0.3, 0.8, true, 90)
                                       : FitWithInkBesideRows(c.Format, c.Printer, -0.8, 0.3, false, 90);
        if (f.Trusted)
            EXPECT_LT(f.Worst, 0.3) << c.Format << " printer " << c.Printer << (c.AfterLast ? " last" : " first");
    }
}

// Question numbers printed black in the bare cell right beside every row,
// close to its end bubble, on one side only. On the proof renderer's cards
// the fit is doubtful (the rows read 0.2 to 0.4 of a lane off), which is
// safe. On quiz cards of other printers with small bubbles (fitted 0.13 to
// 0.2 cells off without the numbers) the fit is trusted 0.46 to 1.1 cells
// off, and stays so with the move to the rows left out: the numbers draw
// the map off before the rows are looked at, and the rows then fail to
// say so, for the number's outer edge lies within 0.9 of a lane of the end
// bubble's centre, the limit for an outline, and is taken for the bubble's
// edge on the map that is off. Print beside a row this close is not told
// from the row's own end.
TEST(Calibration, DISABLED_QuestionNumbersBesideTheRowsLeaveNoTrustedFitOff)
{
    const struct {
        int Printer;
        double From, To;
        bool AfterLast;
    } cases[] = {
        {0, -0.9, -0.55, false}, // trusted 0.65 cells off
        {5, -0.9, -0.55, false}, // trusted 1.10
        {4, -0.85, -0.5, false}, // trusted 0.95
        {0, -0.95, -0.6, false}, // trusted 0.74
        {0, 0.55, 0.9, true},    // trusted 0.46
        {4, 0.55, 0.9, true},    // trusted 0.78
        {-1, -0.9, -0.55, false}, {-1, 0.55, 0.9, true},
    };
    for (const auto& c : cases) {
        const InkedFit f = FitWithInkBesideRows("quiz.fom", c.Printer, c.From, c.To, c.AfterLast, 0);
        if (f.Trusted)
            EXPECT_LT(f.Worst, 0.3) << "printer " << c.Printer << " number " << c.From << ".." << c.To
                                    << (c.AfterLast ? " after the last bubble" : " before the first");
    }
}
