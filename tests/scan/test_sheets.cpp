// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading filled sheets: the format each sheet is read as, its detection
// lines, and the accuracy over generated sheets through every scanning fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "FilledSheets.h"
#include "Generator.h"
#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/Sheet.h"
#include "scan/CellLook.h"
#include "scan/Calibration.h"
#include "scan/Image.h"
#include "scan/ScanCheck.h"
#include <map>

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<GFormFile> Load(const std::string& bytes)
{
    auto file = std::make_unique<GFormFile>();
    file->LoadBytes(bytes);
    return file;
}

std::string Example(const char* name) { return Bytes(std::string(VELQUOR_EXAMPLES) + "/" + name); }
std::string Fixture(const char* name) { return Bytes(std::string(VELQUOR_TEST_DATA) + "/scan/" + name); }

std::string Without(std::string bytes, const std::string& line)
{
    const std::size_t at = bytes.find(line);
    if (at != std::string::npos)
        bytes.erase(at, line.size() + 2); // with its CR LF
    return bytes;
}

GProofStyle Style(double dpi)
{
    GProofStyle s;
    s.Dpi = dpi;
    return s;
}

// ---- which format, which letter, which lines ------------------------------------------

class SheetFormat : public ::testing::Test {
protected:
    std::unique_ptr<GFormFile> file = Load(Example("sample.fom"));
    GForm* a = file->Find('A');
    GForm* b = file->Find('B');
    std::mt19937 rng{7};

    GFilledSheet Fill(const GForm& card)
    {
        GFillStyle style;
        return FillSheet(card, Style(150), style, rng);
    }
};

TEST_F(SheetFormat, TheSolidFlagChoosesTheFormatAndTheConversionNamesIt)
{
    ASSERT_TRUE(a && b);
    // Without the X line format B reports itself; with it, as A.
    const auto plain = Load(Without(Example("sample.fom"), "\"X B A/\""));
    const GForm* plainB = plain->Find('B');
    GFilledSheet sheet = FillSheet(*plainB, Style(150), GFillStyle{}, rng);
    GSheetReading r = ReadSheet(sheet.Proof.Grey, *plain);
    ASSERT_NE(r.Status, GSheetStatus::Failed) << r.Reason;
    EXPECT_EQ(r.Card, plainB);
    EXPECT_EQ(r.Letter, 'B');
    EXPECT_EQ(r.Reading.Record, sheet.TrueRecord);

    // B prints an answer bubble where A has its flag; filled in, it does not
    // make the sheet an A.
    sheet = FillSheet(*b, Style(150), GFillStyle{}, rng);
    const GSyntheticScan filledOnFlag = MakeScan(*b, GScanPerturbation{}, {{48, 19, 1.0, 1.0}});
    r = ReadSheet(filledOnFlag.Grey, *file);
    EXPECT_EQ(r.Card, b) << r.Detail();
    r = ReadSheet(sheet.Proof.Grey, *file);
    ASSERT_NE(r.Status, GSheetStatus::Failed) << r.Reason;
    EXPECT_EQ(r.Card, b);
    EXPECT_EQ(r.Letter, 'A') << "X B A: format B is reported as A";
    EXPECT_EQ(r.Reading.Record, sheet.TrueRecord);

    sheet = Fill(*a);
    r = ReadSheet(sheet.Proof.Grey, *file);
    EXPECT_EQ(r.Card, a);
    EXPECT_EQ(r.Letter, 'A');
    EXPECT_EQ(r.Reading.Record, sheet.TrueRecord);
}

TEST_F(SheetFormat, WithoutAFlagTheDefaultFormatIsRead)
{
    // "E A/": a sheet of A whose flag did not print is read as A.
    GFilledSheet sheet = Fill(*a);
    PaintCell(sheet.Proof, a->FlagCommand->X, a->FlagCommand->Y, false);
    GSheetReading r = ReadSheet(sheet.Proof.Grey, *file);
    ASSERT_EQ(r.Status, GSheetStatus::Ok) << r.Detail();
    EXPECT_EQ(r.Card, a);
    EXPECT_EQ(r.Letter, 'A');
    EXPECT_EQ(r.Reading.Record, sheet.TrueRecord);

    // A sheet of B without its flag is read as A too, and A's second
    // detection line is not on it.
    GProof blankB = RenderProof(*b, Style(150));
    PaintCell(blankB, b->FlagCommand->X, b->FlagCommand->Y, false);
    r = ReadSheet(blankB.Grey, *file);
    EXPECT_EQ(r.Card, a);
    EXPECT_EQ(r.Status, GSheetStatus::Failed);
    EXPECT_EQ(r.Reason, "检测线不符：第 2 条");

    // Without an E line there is nothing to fall back on.
    const auto noDefault = Load(Without(Example("sample.fom"), "\"E A/\""));
    r = ReadSheet(blankB.Grey, *noDefault);
    EXPECT_EQ(r.Status, GSheetStatus::Failed);
    EXPECT_EQ(r.Reason, "没有实心的格式标志，也没有可用的默认格式");
}

TEST_F(SheetFormat, SeveralSolidFlagsAreAmbiguous)
{
    GFilledSheet sheet = Fill(*a);
    PaintCell(sheet.Proof, b->FlagCommand->X, b->FlagCommand->Y, true);
    const GSheetReading r = ReadSheet(sheet.Proof.Grey, *file);
    EXPECT_EQ(r.Status, GSheetStatus::Failed);
    EXPECT_EQ(r.Reason, "格式不明：A、B 的标志都是实心");
    EXPECT_TRUE(r.Reading.Record.empty());
}

TEST_F(SheetFormat, AMissingOrBrokenDetectionLineRejectsTheSheet)
{
    // Format A has two lines: X 50 and X 3, Y 2..21.
    struct Case {
        int Line; // 0-based
        std::vector<int> Ys; // cells painted out
        const char* Reason;
    };
    const Case cases[] = {
        {1, {12}, "检测线不符：第 2 条"},                      // broken in one cell
        {0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, "检测线不符：第 1 条"}, // missing
        {0, {21}, "检测线不符：第 1 条"},                      // its last cell
    };
    for (const Case& c : cases) {
        GFilledSheet sheet = Fill(*a);
        const GCommandM& m = *a->DetectLines[static_cast<std::size_t>(c.Line)];
        for (int y : c.Ys)
            PaintCell(sheet.Proof, m.X, y, false);
        const GSheetReading r = ReadSheet(sheet.Proof.Grey, *file);
        EXPECT_EQ(r.Status, GSheetStatus::Failed) << c.Reason;
        EXPECT_EQ(r.Reason, c.Reason);
    }
}

// Every format file under examples/ reads its own scans in examples/scans,
// and its blank card checks clean against it.
TEST(Examples, EachFormatReadsItsOwnScans)
{
    const struct {
        const char* Format;
        const char* Scan;
        const char* Record; // nullptr: a blank card, checked against the format
    } cases[] = {
        {"sample.fom", "sheet-001.jpg", ">.ACADDBBABKPPL>.>8AA."},
        {"sample.fom", "sheet-002.jpg", "YNNYYYYNNN96*158"},
        {"sample.fom", "sheet-003.jpg", ".ABC..BBDCNDAAJ2149J.C"},
        {"sample.fom", "blank-a.jpg", nullptr},
        {"quiz.fom", "quiz-001.jpg", "BDDADA.HHI"},
        {"quiz.fom", "quiz-002.jpg", "AD.BCMB.HF"},
        {"quiz.fom", "quiz-003.jpg", "AA>BBGA.AG"},
        {"quiz.fom", "quiz-blank.jpg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + c.Scan);
        const auto file = Load(Example(c.Format));
        const std::string path = std::string(VELQUOR_EXAMPLES) + "/scans/" + c.Scan;
        if (c.Record) {
            const GSheetReading r = ReadSheetFile(path, *file);
            EXPECT_EQ(r.Status, GSheetStatus::Ok) << r.Detail();
            EXPECT_EQ(r.Letter, 'A');
            EXPECT_EQ(r.Reading.Record, c.Record);
            continue;
        }
        const GDecoded blank = DecodeImageFile(path);
        ASSERT_TRUE(blank.Error.empty()) << blank.Error;
        const GForm& a = *file->Find('A');
        const GCalibration fit = Calibrate(blank.Grey, a);
        ASSERT_TRUE(fit.Report.Usable && !fit.Report.Doubtful) << fit.Report.Reason;
        for (const GScanFinding& f : CheckAgainstScan(blank.Grey, fit.Map, a))
            EXPECT_NE(f.Severity, GSeverity::Problem) << f.Text;
    }
}

// A format whose field of bubbles lies a row or a lane from where the card
// printed it: the field's outlines repeat, so they fit as well a cell off,
// and a record read from them would be wrong. Such a sheet is never ok,
// whether its bubbles at the field's edge are filled or not.
TEST(SheetFields, AFieldOneCellFromItsPrintIsNeverOk)
{
    const std::string quiz = Example("quiz.fom");
    const std::string line = "\"F 025 11 D S 01 05 R/\"";
    ASSERT_NE(quiz.find(line), std::string::npos);
    const struct {
        const char* Name;
        const char* Moved;
    } moves[] = {
        {"one row on", "\"F 026 11 D S 01 05 R/\""},
        {"one row back", "\"F 024 11 D S 01 05 R/\""},
        {"one lane out", "\"F 025 12 D S 01 05 R/\""},
        {"one lane in", "\"F 025 10 D S 01 05 R/\""},
    };
    for (const auto& m : moves) {
        std::string text = quiz;
        text.replace(text.find(line), line.size(), m.Moved);
        const auto file = Load(text);
        for (const char* scan : {"quiz-001.jpg", "quiz-002.jpg", "quiz-003.jpg"}) {
            const GSheetReading r = ReadSheetFile(std::string(VELQUOR_EXAMPLES) + "/scans/" + scan, *file);
            EXPECT_NE(r.Status, GSheetStatus::Ok) << m.Name << " " << scan << ": read " << r.Reading.Record;
        }
    }
}

TEST(SheetTrack, NoTrackNoReading)
{
    const auto file = Load(Example("sample.fom"));
    cv::Mat blank(1600, 1200, CV_8UC1, cv::Scalar(250));
    GSheetReading r = ReadSheet(blank, *file);
    EXPECT_EQ(r.Status, GSheetStatus::Failed);
    EXPECT_EQ(r.Reason.rfind("无法定位同步块", 0), 0u) << r.Reason;

    // The track cut off: the bottom third of a sheet is gone.
    std::mt19937 rng(3);
    GFilledSheet sheet = FillSheet(*file->Find('A'), Style(150), GFillStyle{}, rng);
    cv::Mat cut = sheet.Proof.Grey.clone();
    const cv::Point2d track = sheet.Proof.CellCentre(26, -1);
    const bool vertical = std::abs(sheet.Proof.RowStep.y) > std::abs(sheet.Proof.RowStep.x);
    if (vertical)
        cut(cv::Rect(0, cvRound(track.y), cut.cols, cut.rows - cvRound(track.y))).setTo(255);
    else
        cut(cv::Rect(cvRound(track.x), 0, cut.cols - cvRound(track.x), cut.rows)).setTo(255);
    r = ReadSheet(cut, *file);
    EXPECT_EQ(r.Status, GSheetStatus::Failed);
    EXPECT_EQ(r.Reason.rfind("无法定位同步块", 0), 0u) << r.Reason;
}

// ---- doubt is reported, not guessed -------------------------------------------------

TEST(SheetDoubt, AMarkNearTheGreyLevelIsListedWithItsLevels)
{
    const auto file = Load(Example("quiz.fom"));
    const GForm* card = file->Forms.front().get();
    // Question 1 of the first block (X 25, Y 11 downwards) gets a faint mark on B only.
    const GCommandF& block = *card->Blocks.front();
    std::vector<GInk> inks = {{block.X, block.Y - 1, 0.14, 1.0}};
    const GProof proof = RenderProof(*card, Style(150), inks);
    const GSheetReading r = ReadSheet(proof.Grey, *file);
    ASSERT_EQ(r.Status, GSheetStatus::Doubtful) << r.Detail();
    ASSERT_EQ(r.Doubts.size(), 1u);
    EXPECT_EQ(r.Doubts[0].Place, 1);
    EXPECT_EQ(r.Doubts[0].Options, "ABCD");
    EXPECT_GT(r.Doubts[0].Levels[1], 1.0);
    EXPECT_LT(r.Doubts[0].Levels[1], 3.0);
    EXPECT_NE(r.Detail().find("第 1 题 A 0."), std::string::npos) << r.Detail();

    GSheetOptions strict;
    strict.Strict = true;
    EXPECT_EQ(ReadSheet(proof.Grey, *file, strict).Status, GSheetStatus::Failed);
}

TEST(SheetDoubt, TheBlankCardsPrintIsTakenAway)
{
    // A blank sheet reads as blank, with and without the blank card given.
    const auto file = Load(Example("sample.fom"));
    const GForm* a = file->Find('A');
    const GProof blankProof = RenderProof(*a, Style(150));
    const GBlankCard blank(blankProof.Grey, *file);
    ASSERT_TRUE(blank.Has(a));
    std::mt19937 rng(11);
    GFillStyle style;
    const GFilledSheet sheet = FillSheet(*a, Style(150), style, rng);
    GSheetOptions withBlank;
    withBlank.Blank = &blank;
    for (const GSheetOptions& options : {GSheetOptions{}, withBlank}) {
        const GSheetReading empty = ReadSheet(blankProof.Grey, *file, options);
        ASSERT_EQ(empty.Status, GSheetStatus::Ok) << empty.Detail();
        EXPECT_TRUE(empty.Marks.empty());
        for (const GCellLevel& c : empty.Cells)
            EXPECT_LT(c.Level, 1.0);
        const GSheetReading filled = ReadSheet(sheet.Proof.Grey, *file, options);
        EXPECT_EQ(filled.Reading.Record, sheet.TrueRecord) << filled.Detail();
        EXPECT_EQ(filled.Marks, sheet.TrueMarks);
    }
}

// A print the estimate cannot see: two bubbles of an unanswered card printed over a
// grey tint, as a highlighted question is. Each character's lightest print
// lies elsewhere, so without the card's own blank the tinted bubbles read as
// marks. The blank of the format read takes the tint away; a blank given for
// another format, or a file-wide blank of an untinted card, does not.
TEST(SheetDoubt, EachFormatReadsWithItsOwnBlank)
{
    const auto file = Load(Example("sample.fom"));
    const GForm* a = file->Find('A');
    const GForm* b = file->Find('B');
    ASSERT_TRUE(a && b);
    std::vector<GInk> tint;
    const std::vector<GPrintedCell> bubbles = PrintedBubbles(*a);
    ASSERT_FALSE(bubbles.empty());
    const int row = std::min_element(bubbles.begin(), bubbles.end(),
        [](const GPrintedCell& l, const GPrintedCell& r) { return l.X < r.X; })->X;
    for (const GPrintedCell& c : bubbles)
        if (c.X == row && tint.size() < 2)
            tint.push_back({c.X, c.Y, 0.5, 1.0});

    std::mt19937 rng(13);
    GFillStyle fill;
    fill.BlankShare = 1.0; // the tint alone could read as marks
    const GFillPlan plan = PlanFill(*a, fill, rng);
    std::vector<GInk> inks = tint;
    inks.insert(inks.end(), plan.Inks.begin(), plan.Inks.end());
    GProof sheet = RenderProof(*a, Style(150), inks);
    plan.Draw(sheet.Grey, sheet);

    auto own = [&](const GForm& card, const std::vector<GInk>& print) {
        const GProof proof = RenderProof(card, Style(150), print);
        const GCalibration fit = Calibrate(proof.Grey, card);
        EXPECT_TRUE(fit.Report.Usable);
        return std::make_unique<GBlankCard>(proof.Grey, card, fit.Map);
    };
    const auto tinted = own(*a, tint);
    const auto ofB = own(*b, {});
    ASSERT_TRUE(tinted->Has(a));
    EXPECT_FALSE(tinted->Has(b)) << "a blank lined up with one format measures that format alone";
    ASSERT_TRUE(ofB->Has(b));
    const GBlankCard plain(RenderProof(*a, Style(150)).Grey, *file);
    const GBlankCard tintedFileWide(RenderProof(*a, Style(150), tint).Grey, *file);

    struct Case {
        const char* Name;
        const GBlankCard* Blank;
        std::map<const GForm*, const GBlankCard*> Blanks;
        bool Right;
    };
    const Case cases[] = {
        {"the estimate", nullptr, {}, false},
        {"an untinted blank for the file", &plain, {}, false},
        {"a blank for another format only", nullptr, {{b, ofB.get()}}, false},
        {"the format's own blank", nullptr, {{a, tinted.get()}}, true},
        {"the format's own before the file's", &plain, {{a, tinted.get()}, {b, ofB.get()}}, true},
        {"the tinted blank for the whole file", &tintedFileWide, {}, true},
    };
    for (const Case& c : cases) {
        GSheetOptions options;
        options.Blank = c.Blank;
        options.Blanks = c.Blanks;
        const GSheetReading r = ReadSheet(sheet.Grey, *file, options);
        EXPECT_EQ(r.Card, a) << c.Name;
        const bool right = r.Status == GSheetStatus::Ok && r.Reading.Record == plan.TrueRecord;
        EXPECT_EQ(right, c.Right) << c.Name << ": " << StatusWord(r.Status) << " " << r.Detail() << "\n  "
                                  << r.Reading.Record << "\n  " << plan.TrueRecord;
    }
}

// ---- the accuracy table ---------------------------------------------------------------

double Uniform(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// A row of the table: how the sheets were filled and how they were scanned,
// drawn afresh for every sheet.
struct Row {
    const char* Name;
    std::function<GScanPerturbation(std::mt19937&)> Scan;
    GFillStyle Fill;
    bool ScanGoal; // the share flagged must stay at or below 1 % (the examples' cards)
};

std::vector<Row> Rows()
{
    using P = GScanPerturbation;
    std::vector<Row> rows;
    auto add = [&](const char* name, std::function<P(std::mt19937&)> scan, GFillStyle fill = {}, bool goal = false) {
        rows.push_back({name, std::move(scan), fill, goal});
    };
    auto dpi = [](double d) { return [d](std::mt19937&) { P p; p.Dpi = d; return p; }; };
    add("200 dpi", dpi(200), {}, true);
    add("150 dpi", dpi(150));
    add("300 dpi", dpi(300));
    add("旋转 ±3°", [](std::mt19937& r) { P p; p.SkewDeg = Uniform(r, -3, 3); return p; }, {}, true);
    add("JPEG 70", [](std::mt19937&) { P p; p.JpegQuality = 70; return p; }, {}, true);
    add("扫描：±3°，JPEG 70，噪声", [](std::mt19937& r) {
        P p; p.SkewDeg = Uniform(r, -3, 3); p.JpegQuality = 70; p.NoiseSigma = 4; p.Seed = r(); return p; }, {}, true);
    add("90/180/270° 及移位", [](std::mt19937& r) {
        P p; p.QuarterTurns = 1 + static_cast<int>(r() % 3); p.SkewDeg = Uniform(r, -1, 1);
        p.ShiftMm = {Uniform(r, 0, 15), Uniform(r, 0, 15)}; return p; });
    add("JPEG 50", [](std::mt19937&) { P p; p.JpegQuality = 50; return p; });
    add("拉伸 ±1 %", [](std::mt19937& r) { P p; p.Stretch = Uniform(r, -0.01, 0.01); return p; });
    add("模糊、噪声", [](std::mt19937& r) { P p; p.BlurSigmaPx = 1.2; p.NoiseSigma = 8; p.Seed = r(); return p; });
    add("光照不均", [](std::mt19937& r) { P p; p.Lighting = Uniform(r, 0.2, 0.4); return p; });
    add("轻微透视（手机平拍）", [](std::mt19937& r) {
        P p; p.PerspectivePx = Uniform(r, 3, 8); p.SkewDeg = Uniform(r, -2, 2); p.JpegQuality = 80; return p; });
    GFillStyle light;
    light.DarkMin = 0.4;
    light.DarkMax = 0.5;
    add("浅铅笔 40–50 %", dpi(200), light);
    GFillStyle partial;
    partial.CoverMin = 0.5;
    partial.CoverMax = 0.85;
    add("半涂", dpi(200), partial);
    GFillStyle erased;
    erased.Erasures = true;
    add("擦除（≤ 15 %）", dpi(200), erased);
    GFillStyle strays;
    strays.Strays = true;
    add("杂散笔画", dpi(200), strays);
    GFillStyle cross;
    cross.OverChar = true;
    add("字符上打叉", dpi(200), cross);
    return rows;
}

struct Tally {
    std::atomic<int> Sheets{0}, Right{0}, Flagged{0}, WrongOk{0};
    std::atomic<int> DenseSheets{0}, DenseFlagged{0};
    std::string FirstWrong;
};

TEST(Accuracy, EverySheetReadRightOrFlagged)
{
    const auto sample = Load(Example("sample.fom"));
    const auto quiz = Load(Example("quiz.fom"));
    const auto dense = Load(Fixture("dense.fom"));
    struct Card {
        const GFormFile* File;
        const GForm* Form;
        char Letter;
    };
    const std::vector<Card> cards = {{sample.get(), sample->Find('A'), 'A'}, {sample.get(), sample->Find('B'), 'A'},
        {quiz.get(), quiz->Find('A'), 'A'}, {dense.get(), dense->Find('A'), 'A'}};
    for (const auto* f : {sample.get(), quiz.get(), dense.get()})
        for (GForm* c : f->Cards())
            c->CellAt(0, 0); // laid out before the threads look

    const std::vector<Row> rows = Rows();
    const int perRow = 64; // 17 rows: 1,088 sheets
    std::vector<Tally> tallies(rows.size());
    std::atomic<int> next{0};
    const int total = perRow * static_cast<int>(rows.size());
    std::mutex lock;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (int i; (i = next++) < total;) {
            const std::size_t r = static_cast<std::size_t>(i / perRow);
            const Row& row = rows[r];
            std::mt19937 rng(static_cast<unsigned>(1000 + i));
            const Card& card = cards[static_cast<std::size_t>(i) % cards.size()];
            const GFillPlan sheet = PlanFill(*card.Form, row.Fill, rng);
            const GSyntheticScan scan = MakeScan(*card.Form, row.Scan(rng), sheet.Inks, GProofStyle(),
                [&](cv::Mat& grey, const GProof& proof) { sheet.Draw(grey, proof); });
            const GSheetReading read = ReadSheet(scan.Grey, *card.File);
            Tally& t = tallies[r];
            ++t.Sheets;
            const bool isDense = card.File == dense.get();
            if (isDense) {
                ++t.DenseSheets;
                t.DenseFlagged += read.Status != GSheetStatus::Ok;
            }
            const bool right = read.Status != GSheetStatus::Failed && read.Card == card.Form
                && read.Letter == card.Letter && read.Reading.Record == sheet.TrueRecord;
            if (read.Status != GSheetStatus::Ok) {
                ++t.Flagged;
                if (std::getenv("VELQUOR_SHOW_FLAGGED")) {
                    std::lock_guard<std::mutex> hold(lock);
                    std::printf("%s #%d %s: %s\n", row.Name, i, right ? "right" : "WRONG", read.Detail().c_str());
                }
            } else if (right) {
                ++t.Right;
            } else {
                ++t.WrongOk;
                std::lock_guard<std::mutex> hold(lock);
                if (t.FirstWrong.empty())
                    t.FirstWrong = "sheet " + std::to_string(i) + ": read " + read.Reading.Record + "\n      true "
                        + sheet.TrueRecord;
            }
        }
    };
    std::vector<std::thread> pool;
    const unsigned n = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned k = 0; k < n; ++k)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The share flagged, over all sheets, over the examples' cards, and over
    // the dense card, whose timing track the calibration loses now and then
    // among many filled bubbles at 200 dpi and more.
    std::printf("\n%-34s %6s %6s %8s %9s %9s %9s\n", "perturbation", "sheets", "right", "flagged", "examples", "dense",
        "wrong ok");
    int all = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Tally& t = tallies[r];
        all += t.Sheets;
        const int examples = t.Sheets - t.DenseSheets, examplesFlagged = t.Flagged - t.DenseFlagged;
        std::printf("%-34s %6d %6d %7.1f%% %8.1f%% %8.1f%% %9d\n", rows[r].Name, t.Sheets.load(), t.Right.load(),
            100.0 * t.Flagged / std::max(1, t.Sheets.load()), 100.0 * examplesFlagged / std::max(1, examples),
            100.0 * t.DenseFlagged / std::max(1, t.DenseSheets.load()), t.WrongOk.load());
        EXPECT_EQ(t.WrongOk, 0) << rows[r].Name << "\n  " << t.FirstWrong;
        if (rows[r].ScanGoal) {
            EXPECT_LE(examplesFlagged * 100, examples) << rows[r].Name << ": more than 1 % flagged";
        }
    }
    std::printf("%d sheets in %.1f s on %u threads\n", all, seconds, n);
    EXPECT_GE(all, 1000);
}

} // namespace
