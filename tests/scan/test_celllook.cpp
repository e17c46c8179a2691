// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The ink of a cell as the reading of filled sheets sees it, and the image
// redrawn cell for cell under the editor's grid.
#include <gtest/gtest.h>

#include "Cards.h"
#include "Generator.h"
#include "scan/Calibration.h"
#include "scan/CellLook.h"

TEST(CellLook, PencilDarknessAndCoverageShowInTheCellsInk)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    // Block "F 040 20 R S 01 10 D": options A-D at X 40-43, questions at Y 20 down to 11.
    const std::vector<GInk> inks{{40, 20, 1.0, 1.0}, {41, 19, 0.5, 1.0}, {42, 18, 1.0, 0.3}};
    GScanPerturbation p;
    p.SkewDeg = -2;
    p.QuarterTurns = 3;
    p.NoiseSigma = 5;
    p.JpegQuality = 75;
    p.Lighting = 0.3;
    const GSyntheticScan scan = MakeScan(card, p, inks);
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    const cv::Mat ink = InkImage(scan.Grey);

    const double full = CellInk(ink, cal.Map, 40, 20);
    const double half = CellInk(ink, cal.Map, 41, 19);
    const double partly = CellInk(ink, cal.Map, 42, 18);
    const double blank = CellInk(ink, cal.Map, 43, 17);
    const double paper = CellInk(ink, cal.Map, 30, 5);
    EXPECT_GT(full, 0.85);
    EXPECT_NEAR(half, 0.5, 0.15);
    EXPECT_GT(partly, blank + 0.15);
    EXPECT_LT(partly, 0.7);
    EXPECT_LT(blank, 0.25);   // the option character alone
    EXPECT_LT(paper, 0.03);
    EXPECT_GE(InkLevel15(full), 13);
    EXPECT_LE(InkLevel15(paper), 0);

    // Many cells at once give the same as one at a time.
    const std::vector<double> many = CellsInk(ink, cal.Map, {{40, 20}, {41, 19}, {43, 17}});
    EXPECT_NEAR(many[0], full, 0.01);
    EXPECT_NEAR(many[1], half, 0.01);
    EXPECT_NEAR(many[2], blank, 0.01);
}

TEST(WarpToGrid, EachCellLandsUnderItsGridCell)
{
    const auto file = LoadFormat(ReadExample("sample.fom"));
    const GForm& card = *FirstSizedCard(*file);
    GScanPerturbation p;
    p.SkewDeg = 2.5;
    p.QuarterTurns = 2;
    const GSyntheticScan scan = MakeScan(card, p);
    const GCalibration cal = Calibrate(scan.Grey, card);
    ASSERT_TRUE(cal.Report.Usable) << cal.Report.Reason;
    const double cw = 24, ch = 18;
    const cv::Mat grid = WarpToGrid(scan.Grey, cal.Map, card, cw, ch);
    ASSERT_EQ(grid.cols, static_cast<int>((card.Width() + 3) * cw));
    ASSERT_EQ(grid.rows, static_cast<int>((card.Length() + 1) * ch));
    auto middle = [&](int x, int y) {
        const int column = card.ColumnOf(y), row = card.RowOf(x);
        const cv::Rect r(static_cast<int>((column + 0.3) * cw), static_cast<int>((row + 0.3) * ch),
            static_cast<int>(0.4 * cw), static_cast<int>(0.4 * ch));
        return cv::mean(grid(r))[0];
    };
    EXPECT_LT(middle(48, 19), 60);   // the flag
    EXPECT_LT(middle(50, 10), 60);   // a detection line
    EXPECT_LT(middle(7, -1), 60);    // a timing mark, in the sync column
    EXPECT_GT(middle(7, 0), 230);    // the double-sheet lane is blank
    EXPECT_GT(middle(30, 5), 230);   // paper
}
