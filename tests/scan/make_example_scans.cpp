// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the scans of examples/quiz.fom that examples/scans holds: its blank
// card and three filled sheets, as a 200-dpi scanner with JPEG would give
// them, the flag printed as a solid block the size of a bubble. Prints each
// sheet's true record. Run by hand when the examples change:
//   make_example_scans examples/quiz.fom examples/scans
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "Cards.h"
#include "FilledSheets.h"
#include "Generator.h"
#include "model/Form.h"

namespace {

// The quiz's printer makes its flag a black block no larger than a bubble.
void BubbleSizedFlag(const GForm& card, cv::Mat& grey, const GProof& proof)
{
    const GCommandT* t = card.FlagCommand.get();
    if (!t)
        return;
    const cv::Point2d c = proof.CellCentre(t->X, t->Y);
    const double w = cv::norm(proof.RowStep), h = cv::norm(proof.LaneStep);
    cv::rectangle(grey, cv::Rect2d(c.x - w / 2, c.y - h / 2, w, h), cv::Scalar(255), cv::FILLED);
    cv::rectangle(grey, cv::Rect2d(c.x - 0.33 * w, c.y - 0.3 * h, 0.66 * w, 0.6 * h), cv::Scalar(20), cv::FILLED);
}

bool Save(const std::string& path, const cv::Mat& grey)
{
    const std::vector<unsigned char> bytes = EncodeScan(grey, ".jpg", 88);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_example_scans quiz.fom folder\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto file = LoadFormat(bytes.str());
    const GForm* card = file->Find('A');
    if (!card)
        return 2;
    const std::string dir = argv[2];
    auto flag = [&](cv::Mat& grey, const GProof& proof) { BubbleSizedFlag(*card, grey, proof); };
    GScanPerturbation scan;
    scan.SkewDeg = 0.6;
    scan.JpegQuality = 0; // compressed once, when saved
    if (!Save(dir + "/quiz-blank.jpg", MakeScan(*card, scan, {}, GProofStyle(), flag).Grey))
        return 1;
    for (int n = 1; n <= 3; ++n) {
        std::mt19937 rng(static_cast<unsigned>(4200 + n));
        GFillStyle style;
        style.Erasures = n == 3;
        const GFillPlan plan = PlanFill(*card, style, rng);
        scan.SkewDeg = -0.8 + 0.7 * n;
        scan.Seed = static_cast<unsigned>(n);
        scan.NoiseSigma = 3;
        const GSyntheticScan s = MakeScan(*card, scan, plan.Inks, GProofStyle(), [&](cv::Mat& grey, const GProof& proof) {
            flag(grey, proof);
            plan.Draw(grey, proof);
        });
        char name[64];
        std::snprintf(name, sizeof name, "quiz-%03d.jpg", n);
        if (!Save(dir + "/" + name, s.Grey))
            return 1;
        std::printf("%s\t%s\n", name, plan.TrueRecord.c_str());
    }
    return 0;
}
