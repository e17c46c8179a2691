// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The format checked against a scan of its blank card: a block, flag or
// line that misses its print, and print no block reads, each named exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cards.h"
#include "Generator.h"
#include "scan/Calibration.h"
#include "scan/ScanCheck.h"

namespace {

// One case: sample.fom with the first occurrence of From replaced by To, and the finding texts and
// source lines the check must report, in that order; the printed and scanned card stays unedited.
struct Fixture {
    const char* Name;
    const char* From; // a line of sample.fom ...
    const char* To;   // ... as the format being checked has it
    // Texts and Lines run in parallel; a line of 0 marks a finding tied to no format command, such
    // as print that no block covers.
    std::vector<std::string> Texts;
    std::vector<int> Lines;
};

// Replaces only the first occurrence; if from is absent, the text comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// GoogleTest calls this to show a failing parameter, so only the case name is printed, not its
// vectors.
void PrintTo(const Fixture& f, std::ostream* out)
{
    *out << f.Name;
}

class ScanCheck : public ::testing::TestWithParam<Fixture> {};

} // namespace

TEST_P(ScanCheck, NamesEveryDisagreementExactly)
{
    // The card as printed is format A of sample.fom, scanned a little askew.
    const auto printed = LoadFormat(ReadExample("sample.fom"));
    // A quarter turn, 1.5° skew, noise and JPEG 80, so calibration must undo the rotation before
    // any cell is compared.
    GScanPerturbation p;
    p.SkewDeg = 1.5;
    p.QuarterTurns = 1;
    p.NoiseSigma = 4;
    p.JpegQuality = 80;
    const GSyntheticScan scan = MakeScan(*FirstSizedCard(*printed), p);

    const Fixture& f = GetParam();
    const std::string bytes = ReadExample("sample.fom");
    // Guards against a From that sample.fom no longer contains, which would leave the format
    // unedited and test nothing.
    ASSERT_NE(bytes.find(f.From), std::string::npos);
    const auto file = LoadFormat(Replaced(bytes, f.From, f.To));
    const GForm& card = *FirstSizedCard(*file);
    // The scan is fitted to the edited card, so a moved block is looked for where the edited
    // format places it.
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;

    const std::vector<GScanFinding> found = CheckAgainstScan(scan.Grey, cal.Map, card);
    std::vector<std::string> texts;
    std::vector<int> lines;
    for (const GScanFinding& g : found) {
        texts.push_back(g.Text);
        lines.push_back(g.Line);
        // Uncovered print, and only that, is a Note; every other kind must carry another severity.
        EXPECT_EQ(g.Severity == GSeverity::Note, g.Kind == GScanIssue::UncoveredBubbles);
        EXPECT_FALSE(g.Cells.empty());
        if (g.Object) {
            // A finding tied to a command reports that command's source line.
            EXPECT_EQ(g.Line, g.Object->SourceLine);
        }
    }
    EXPECT_EQ(texts, f.Texts);
    EXPECT_EQ(lines, f.Lines);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanCheck,
    ::testing::Values(
        Fixture{"matching", "", "", {}, {}},
        Fixture{"BlockOneRowOff", "\"F 040 20 R S 01 10 D/\"", "\"F 041 20 R S 01 10 D/\"",
            {"数据块（第 17 行，X 41，Y 20）有选项格下面没有印刷的选项：第 1–10 题 D",
                "印刷的选项没有数据块覆盖：X 40，Y 11–20（10 格）"},
            {17, 0}},
        Fixture{"BlockOneLaneOff", "\"F 030 20 D B 04 04 R/\"", "\"F 030 19 D B 04 04 R/\"",
            {"数据块（第 19 行，X 30，Y 19）有选项格下面没有印刷的选项：第 1–4 题 1",
                "印刷的选项没有数据块覆盖：X 30–33，Y 20（4 格）"},
            {19, 0}},
        Fixture{"DatasetOneOptionTooLong", "\"D 01 ABCD/\"", "\"D 01 ABCDE/\"",
            {"数据块（第 17 行，X 40，Y 20）有选项格下面没有印刷的选项：第 1–10 题 E",
                "数据块（第 18 行，X 40，Y 8）有选项格下面没有印刷的选项：第 1–5 题 E"},
            {17, 18}},
        Fixture{"BlockOffThePrint", "\"F 010 20 D s 03 03 R/\"", "\"F 020 20 D s 03 03 R/\"",
            {"数据块（第 20 行，X 20，Y 20）的选项格下面都没有印刷的选项",
                "印刷的选项没有数据块覆盖：X 10–12，Y 14（3 格）",
                "印刷的选项没有数据块覆盖：X 10–12，Y 16（3 格）",
                "印刷的选项没有数据块覆盖：X 10–12，Y 18（3 格）",
                "印刷的选项没有数据块覆盖：X 10–12，Y 20（3 格）"},
            {20, 0, 0, 0, 0}},
        Fixture{"FlagAndLineMoved", "\"T A 048 19/\"\r\n\"+ 1 . >/\"", "\"T A 048 18/\"\r\n\"+ 1 . >/\"",
            {"格式标志 A（第 9 行，X 48，Y 18）的格子在图像上不是实心的印刷标志",
                "印刷的选项没有数据块覆盖：X 48，Y 19（1 格）"},
            {9, 0}},
        Fixture{"LineTooLong", "\"M 050 02 21/\"\r\n\"M 003", "\"M 050 02 23/\"\r\n\"M 003",
            {"检测线（第 15 行，X 50，Y 2–23）有 2 格在图像上不是实心的：Y 22–23"},
            {15}}),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.Name); });
