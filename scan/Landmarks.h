// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Following the paper, the last stage of lining a format up with an image.
//
// The lanes fitted so far are straight and evenly spaced, which a card seen
// in perspective is not. The printed landmarks are looked for near where the
// lanes put them, and a projective map of the paper fitted to them and to
// the timing marks; the landmarks nearest the track first, where straight
// lanes are nearly right even on a slanted card, then ever further out, each
// time from the map fitted so far.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

#include "scan/Calibration.h"
#include "scan/InkSampler.h"
#include "scan/LaneFit.h"

namespace gcalib {

// A printed landmark and where its print was found.
struct Landmark {
    Printed Item;
    cv::Point2d Shift;   // cells, along the track and across it, from where the map puts it
    double Middle = 0;   // ink in the middle of the print as found, 0..1
    bool Found = false;  // print of its kind near its place
    // The cell just past a detection line's end, where nothing is printed:
    // lanes one off, or lanes at half their pitch, find the line running on.
    bool Beyond = false;
    // A bubble filled in pencil, or next to one: the middle of the ink in
    // its window is the pupil's stroke, not the print, so it neither moves
    // the map nor judges it.
    bool Covered = false;
    bool Pencil = false; // its own middle filled
    cv::Mat Window;      // a bubble's ink as last sampled around it
    bool AlongOnly() const { return Item.Kind == PrintKind::Line; }
};

// A row of a field of bubbles with a bare cell at either end, and how far
// across (in lanes, outwards from the track) its print lies from where a
// map puts it, told by the outer edges of its end bubbles' outlines: the
// middle of those two edges is the middle of the row whatever the bubbles'
// size, and unlike a bubble's own outline it does not repeat lane by lane.
struct FieldRow {
    int X = 0, Lo = 0, Hi = 0; // the row and its first and last lane
    double Off = 0;            // lanes; meaningful where Measured
    bool Measured = false;
    // The pitch of its bubbles in the map's lanes (1 where the map spaces
    // them right); 0 where a row too short or too marked cannot tell.
    double Period = 0;
};


// The rows of fields of `items` of at least three bubbles with bare cells
// at both ends, at most `most` of them spread over the card.
std::vector<FieldRow> FieldRows(const std::vector<Printed>& items, std::size_t most);

// Measures each row's offset under `map`; rows whose end bubbles hold
// pencil, or whose edges are not a bubble's (a question number printed
// beside it), are left unmeasured.
void MeasureFieldRows(const InkSampler& sampler, const GCardMap& map, std::vector<FieldRow>& rows);

// How the rows of fields sit on a map: each row's worst lane, from how far
// across its middle lies and how its bubbles' pitch differs from the map's,
// and over the rows measured the medians of the middle's offset, of the
// pitch and of the rows' middle lanes. Nothing is told (Rows under three)
// where too few rows are measured.
struct FieldFit {
    int Rows = 0;
    double Worst = 0;  // lanes: the median row's worst lane
    double Shift = 0;  // lanes outwards the rows' middles lie from the map's
    double Period = 1; // the bubbles' pitch in the map's lanes
    double Middle = 0; // lane about which the pitch is measured
};
FieldFit MeasureFields(const InkSampler& sampler, const GCardMap& map, std::vector<FieldRow> rows);

// The landmarks looked at: the flag, every detection line's end cells and a
// few of its middle ones (they tell where along the track the line lies),
// and bubbles spread over the card.
std::vector<Landmark> Landmarks(const std::vector<Printed>& items, std::size_t bubbles);

// The lanes of each stretch of the track, as a first map of the paper: the
// lanes spread towards one end of the track are followed from the start.
GCardMap SectionPaper(GCardMap map, const std::vector<SectionFit>& sections, double step);

// The map followed out from the track over the landmarks, band by band.
GCardMap FollowPaper(const InkSampler& sampler, GCardMap map, std::vector<Landmark>& marks);

// How well the print sits on a map: each landmark looked for once more
// where the map puts it.
struct Fitness {
    int Count = 0, Found = 0;   // landmarks, and those whose print is there
    double Mean = 0, Max = 0;   // how far from their places those found lie, cells
    // The flag or a detection line's end not found, detection lines running
    // on past their ends: signs of lanes one off, but also of a sheet of
    // another format or a flag left unprinted, which the reading judges; so
    // they choose between maps but make no fit doubtful on their own.
    int SolidMissing = 0;
    int RunsOn = 0;
    // Bare cells beside a field of bubbles that show a bubble's print: a
    // field fitted a row or a lane off. Unlike the signs above, these make
    // a fit doubtful, since once the format is known its fields' edges are.
    int FieldRunsOn = 0;
    // Of the landmarks counted, those of solid print (the flag, a detection
    // line's cells), and of them those found.
    int SolidCount = 0, SolidFound = 0;
    double Share() const { return Count ? static_cast<double>(Found) / Count : 0; }
    // For choosing between maps.
    double Score() const { return Share() - 2 * Mean - 0.2 * (SolidMissing + RunsOn + FieldRunsOn); }
};

// Three rounds measure a landmark up to nearly half a cell away, even
// between bubbles packed close; one is enough to see that none is more
// than a little away.
Fitness Assess(const InkSampler& sampler, const GCardMap& map, std::vector<Landmark> marks, int rounds = 3);

} // namespace gcalib
