// SPDX-License-Identifier: GPL-3.0-or-later
// Calibration by the timing track: every cell centre found within a fifth
// of a cell of where the generator put it, across the ways a scan differs
// from the printed card; and every failure reported, never a wrong fit.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Cards.h"
#include "Generator.h"
#include "scan/Calibration.h"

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

// A mark covered over breaks the track; the user's two end marks then fix
// the rows, and the lanes are fitted as ever.
TEST(Calibration, TheUsersEndMarksStandInForABrokenTrack)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    const GSyntheticScan scan = MakeScan(card, Perturbed("covered", 1, 1, 200), {}, GProofStyle(),
        [](cv::Mat& proof, const GProof& p) {
            const cv::Point2d c = p.CellCentre(31, -1);
            cv::rectangle(proof, cv::Rect(cv::Point(int(c.x - p.RowStep.x / 2), int(c.y + p.LaneStep.y)),
                                     cv::Size(int(p.RowStep.x), int(-2 * p.LaneStep.y))), cv::Scalar(255), cv::FILLED);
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
    EXPECT_LT(WorstError(both.Map, scan, card), 0.2);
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
