// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Filled answer sheets for the reading tests: a format's card as printed,
// answered in pencil the way people answer (marks of one pencil, some light,
// some only partly filled, an erased answer, a stray stroke, a cross over the
// option's character instead of a fill), with the marks the person meant, so
// that the record the reader should give is known from the reading rules.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "model/Reading.h"
#include "scan/Proof.h"

class GForm;

struct GFillStyle {
    double DarkMin = 0.6, DarkMax = 1.0;   // the sheet's pencil, 0..1
    double CoverMin = 0.85, CoverMax = 1.0; // how much of a bubble a mark fills
    bool Erasures = false;   // some answers erased (≤ 15 % left) and another chosen, or left blank
    bool Strays = false;     // pencil strokes between bubbles and in the margin
    bool OverChar = false;   // some answers a cross over the character instead of a fill
    double BlankShare = 0.12; // questions left unanswered
};

// What a person did to one sheet: the pencil fills (for the proof renderer),
// the strokes drawn besides (crosses, strays), and what they meant.
struct GFillPlan {
    std::vector<GInk> Inks;
    struct Stroke {
        cv::Point2d From, To; // card coordinates
        double Thickness;     // share of a cell
        double Darkness;
    };
    std::vector<Stroke> Strokes;
    GMarks TrueMarks;         // grid (column, row)
    std::string TrueRecord;   // ReadCard of the true marks
    // Draws the strokes on a rendered proof: the `draw` of the scan generator.
    void Draw(cv::Mat& grey, const GProof& proof) const;
};

GFillPlan PlanFill(const GForm& card, const GFillStyle& style, std::mt19937& rng);

struct GFilledSheet {
    GProof Proof;       // the sheet as printed and filled, before any scanning
    GMarks TrueMarks;   // the cells the person meant, grid (column, row)
    std::string TrueRecord; // ReadCard of the true marks
};

// Fills `card` at random by `style`. The marks of one question share their
// pencil and fill, as one person's marks do.
GFilledSheet FillSheet(const GForm& card, const GProofStyle& proof, const GFillStyle& style,
    std::mt19937& rng);

// A cell of the card painted over: white to take a print away (a missing
// flag or a broken detection line), black to add a solid mark.
void PaintCell(GProof& proof, double x, double y, bool black);
