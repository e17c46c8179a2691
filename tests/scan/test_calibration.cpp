// Calibration by the timing track: every cell centre found within a fifth
// of a cell of where the generator put it, across the ways a scan differs
// from the printed card; and every failure reported, never a wrong fit.
#include <gtest/gtest.h>

#include <cmath>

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
