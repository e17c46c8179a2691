// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Lining a format up with an image of its card, in stages each in a file of
// its own: the timing track gives the rows (scan/TrackFinder), the print the
// format names gives the lanes (scan/LaneFit), and printed landmarks the
// paper's own shape where it lies in perspective (scan/Landmarks). Here the
// stages are run in turn and the fit judged.
#include "scan/Calibration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "model/Form.h"

#include "scan/InkSampler.h"
#include "scan/Landmarks.h"
#include "scan/LaneFit.h"
#include "scan/TrackFinder.h"

using namespace gcalib;

namespace {

// The most a landmark may lie from where the map puts it, in cells, before
// the fit is doubtful: well inside the half cell beyond which a mark would
// be read in its neighbour. Between bubbles packed close a landmark half a
// cell away measures little more than a third of a cell (its neighbour's
// outline pulls the other way), so the limit stays below that.
constexpr double MaxLandmarkResidual = 0.3;

// The most the rows of fields may lie across from the map's lanes, by their
// median, before the fit is doubtful. A bubble's outline fits a map a third
// of a lane off between bubbles packed lane by lane; the edges of a field's
// rows do not repeat and tell.
constexpr double MaxFieldOff = 0.2;

GCalibration Refused(GCalibration cal, const std::string& reason)
{
    cal.Report.Usable = false;
    cal.Report.Doubtful = false;
    cal.Report.Reason = reason;
    return cal;
}

void Doubt(GFitReport& report, const std::string& why)
{
    report.Doubtful = true;
    report.Reason = report.Reason.empty() ? why : report.Reason + "；" + why;
}

// The rows: the user's two end marks when both are set, evenly spaced
// between them; else the track's marks, one per row. Empty, with the
// reason, when the track does not hold the card's rows.
std::string PlaceRows(const TrackSearch& search, int length, const GManualFit* manual, GCardMap* map)
{
    const GTrack& track = search.Track;
    map->Across = track.Across;
    if (manual && manual->HasFirstMark && manual->HasLastMark) {
        for (int x = 1; x <= length; ++x) {
            const double t = length == 1 ? 0 : (x - 1.0) / (length - 1);
            map->Rows.push_back(manual->FirstMark + (manual->LastMark - manual->FirstMark) * t);
        }
        const cv::Point2d d = manual->LastMark - manual->FirstMark;
        const double len = std::hypot(d.x, d.y);
        if (len > 0)
            map->Across = cv::Point2d(d.y / len, -d.x / len); // the card lies to the left of row 1 -> Length
        return std::string();
    }
    const int rows = static_cast<int>(track.Centres.size());
    if (rows != length) {
        std::string reason = rows < length
            ? "只找到 " + std::to_string(rows) + " 个同步块，格式卡长 " + std::to_string(length)
            : "找到 " + std::to_string(rows) + " 个同步块，格式卡长 " + std::to_string(length);
        if (rows < length && search.CutAtEdge)
            reason += "（同步块在图像边缘被截断）";
        return reason;
    }
    map->Rows = track.Centres;
    return std::string();
}

// The print's blackness, from the timing marks themselves.
void MeasureBlack(InkSampler& sampler, const GTrack& track)
{
    const int n = static_cast<int>(track.Centres.size());
    cv::Mat mx(n, 1, CV_32F), my(n, 1, CV_32F);
    for (int i = 0; i < n; ++i) {
        mx.at<float>(i) = static_cast<float>(track.Centres[static_cast<std::size_t>(i)].x);
        my.at<float>(i) = static_cast<float>(track.Centres[static_cast<std::size_t>(i)].y);
    }
    sampler.Black = std::clamp(cv::mean(sampler.Ink(mx, my))[0], 0.3, 1.0);
}

// What the lane stage leaves for the stages after it.
struct Lanes {
    std::vector<Printed> Items; // every printed cell of the format
    Profiles Prof;
    LaneFit Fit;
    double Step = 1;            // pixels per profile sample
    double Margin = 1;          // how much better these lanes fit than one lane either way
};

// Offset and pitch of the lanes from the print; the user's lane handle,
// when set, sets the pitch.
Lanes FitTheLanes(const cv::Mat& grey, const GForm& card, const InkSampler& sampler, const GManualFit* manual,
    double rowPitch, GCardMap* map, GFitReport* report)
{
    Lanes lanes;
    lanes.Items = PrintedCells(card);
    if (lanes.Items.empty()) {
        map->LanePitch = rowPitch;
        map->LaneOffset = rowPitch;
        report->Doubtful = true;
        report->Reason = "格式上还没有格式标志、检测线或数块，路距暂取同步块间距";
    } else {
        lanes.Step = rowPitch / StepsPerRow;
        lanes.Prof = AcrossProfiles(sampler, grey.size(), *map, lanes.Items, card.Length(), lanes.Step);
        lanes.Fit = FitLanes(lanes.Prof, lanes.Items, StepsPerRow);
        // Sample i of a profile is centred i steps from the track.
        map->LaneOffset = lanes.Fit.Offset * lanes.Step;
        map->LanePitch = lanes.Fit.Pitch * lanes.Step;
        lanes.Margin = lanes.Fit.Margin;
    }
    if (manual && manual->HasLane) {
        // The user's point on the centre line of lane Width sets the pitch;
        // lane 0 keeps its place relative to the pitch.
        const double d = (manual->Lane - map->TrackPoint(1)).dot(map->Across);
        const double ratio = map->LanePitch > 0 ? map->LaneOffset / map->LanePitch : 1;
        if (d > 0) {
            map->LanePitch = d / (card.Width() + ratio);
            map->LaneOffset = ratio * map->LanePitch;
        }
    }
    return lanes;
}

// The same map with lane y put where it puts lane Middle + Shift +
// Period * (y - Middle): moved and spaced as the fields' rows say.
GCardMap AcrossAs(const GCardMap& map, const FieldFit& f)
{
    GCardMap out = map;
    const double c = f.Middle + f.Shift - f.Period * f.Middle; // y -> Period * y + c
    if (map.HasPaper) {
        out.Paper = map.Paper * cv::Matx33d(1, 0, 0, 0, f.Period, c, 0, 0, 1);
        out.TrackLane = (map.TrackLane - c) / f.Period;
    } else {
        out.LaneOffset += c * map.LanePitch;
        out.LanePitch *= f.Period;
    }
    return out;
}

// The paper followed from the straight lanes, and from the lanes nearest
// the track alone where they differ; the map on which the print sits best
// is kept, with how well it sits.
Fitness FollowThePaper(const InkSampler& sampler, const GForm& card, const std::vector<Landmark>& marks, Lanes& lanes,
    GCardMap* map)
{
    // A card lying flat under the scanner has its print where the lanes
    // already put it: then nothing more is needed.
    std::vector<Landmark> work = marks;
    GCardMap best = *map;
    Fitness fitness = Assess(sampler, best, marks, 1);
    const bool flat = fitness.Share() >= 0.95 && fitness.Mean <= 0.04 && fitness.Max <= 0.12
        && fitness.SolidMissing == 0 && fitness.RunsOn == 0 && fitness.FieldRunsOn == 0;
    if (!flat) {
        best = FollowPaper(sampler, SectionPaper(*map, Sections(lanes.Prof, lanes.Items, lanes.Fit), lanes.Step), work);
        fitness = Assess(sampler, best, marks);
    }
    // Where the print does not sit well, the lanes nearest the track
    // alone, where a card in perspective still has nearly straight,
    // evenly spaced lanes, are fitted on their own: where they differ
    // from the lanes of the whole card, the paper is followed from
    // them too, and the map on which the print sits better is kept.
    const bool good = fitness.Share() >= 0.95 && fitness.Mean < 0.06 && fitness.SolidMissing == 0 && fitness.RunsOn == 0
        && fitness.FieldRunsOn == 0;
    double nearMargin = 1;
    const GCardMap nearMap = good ? GCardMap() : NearLanes(lanes.Prof, lanes.Items, *map, lanes.Step, &nearMargin);
    if (nearMap.Valid()) {
        const GCardMap other = FollowPaper(sampler, nearMap, work);
        const Fitness o = Assess(sampler, other, marks);
        if (o.Score() > fitness.Score()) {
            best = other;
            fitness = o;
            lanes.Margin = nearMargin;
        }
    }
    *map = best;
    if (map->HasPaper) {
        // The mean lanes, at the middle of the track, for a glance.
        const double xm = (1 + card.Length()) / 2.0, w = std::max(2, card.Width());
        const cv::Point2d a = map->ImagePoint(xm, 0), b = map->ImagePoint(xm, w);
        map->LanePitch = cv::norm(b - a) / w;
        map->LaneOffset = (a - map->TrackPoint(xm)).dot(map->Across);
    }
    return fitness;
}

// The map's lanes moved and spaced to where the rows of the fields put
// them (their middles, their bubbles' pitch), kept where the rows then sit
// closer and the landmarks no worse: the outlines hold a map a third of a
// lane off between bubbles packed lane by lane as firmly as in place, and
// lanes spaced a little wide as firmly as right; the fields' edges and the
// repeat of their bubbles do not.
void FollowFieldRows(const InkSampler& sampler, const std::vector<Landmark>& marks, const std::vector<FieldRow>& rows,
    GCardMap* map, Fitness* fitness, FieldFit* fields)
{
    const GCardMap moved = AcrossAs(*map, *fields);
    const Fitness f = Assess(sampler, moved, marks);
    const FieldFit after = MeasureFields(sampler, moved, rows);
    if (after.Rows >= 3 && after.Worst < fields->Worst && f.Score() >= fitness->Score()) {
        *map = moved;
        *fitness = f;
        *fields = after;
    }
}

// Whether the lanes one lane either way fit nearly as well: then the fit
// cannot tell where the lanes lie, and says so.
void JudgeLaneChoice(const InkSampler& sampler, const GCardMap& map, const std::vector<Landmark>& marks,
    const Fitness& fitness, const Lanes& lanes, GFitReport* report)
{
    double margin = lanes.Margin;
    if (margin < 0.04) {
        // On a card in perspective the thirds of the track alone tell
        // one lane from the next better than lanes for the whole track.
        double sum = 0, weight = 0;
        for (const SectionFit& f : Sections(lanes.Prof, lanes.Items, lanes.Fit)) {
            sum += f.Fit.Margin * f.Items.size();
            weight += f.Items.size();
        }
        if (weight > 0)
            margin = std::max(margin, sum / weight);
    }
    if (margin >= 0.04)
        return;
    // Straight lanes fitted to a card in perspective may find the
    // neighbouring lanes nearly as good; the map of the paper tells
    // better: the lanes one lane either way must miss print that
    // the map finds (the flag, a detection line's end, the edge of
    // a field of bubbles).
    double other = -1e9;
    for (int d : {-1, 1}) {
        std::vector<Landmark> moved = marks;
        for (Landmark& m : moved)
            m.Item.Y += d;
        other = std::max(other, Assess(sampler, map, moved, 1).Score());
    }
    if (fitness.Score() - other < 0.1) {
        report->Doubtful = true;
        report->Reason = "相邻一路也几乎对得上印刷，路的位置不能确定";
    }
}

// Whether the cells of the card the format prints nothing in are bare on
// the sheet: up to 200 of them, spread over the card, each looked at over
// its middle; one in fifty of them holding ink is print (or pencil) the
// format does not know of, such as another exam's bubbles.
bool BareCellsClean(const InkSampler& sampler, const GCardMap& map, const GForm& card, const std::vector<Printed>& items)
{
    std::set<std::pair<int, int>> printed;
    for (const Printed& it : items)
        printed.insert({it.X, it.Y});
    std::vector<cv::Point> bare;
    for (int x = 1; x <= card.Length(); ++x)
        for (int y = 1; y <= card.Width(); ++y)
            if (!printed.count({x, y}))
                bare.emplace_back(x, y);
    bare = Spread(bare, 200);
    if (bare.empty())
        return true;
    constexpr int n = 5; // samples a side, over the middle 0.6 of the cell
    cv::Mat mx(static_cast<int>(bare.size()), n * n, CV_32F), my(static_cast<int>(bare.size()), n * n, CV_32F);
    for (std::size_t i = 0; i < bare.size(); ++i)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                const cv::Point2d p
                    = map.ImagePoint(bare[i].x + 0.6 * ((a + 0.5) / n - 0.5), bare[i].y + 0.6 * ((b + 0.5) / n - 0.5));
                mx.at<float>(static_cast<int>(i), a * n + b) = static_cast<float>(p.x);
                my.at<float>(static_cast<int>(i), a * n + b) = static_cast<float>(p.y);
            }
    const cv::Mat ink = sampler.Ink(mx, my);
    int inked = 0;
    for (int i = 0; i < ink.rows; ++i)
        inked += cv::mean(ink.row(i))[0] >= 0.1;
    return inked * 50 < static_cast<int>(bare.size());
}

// How well the print sits on the map, into the report; false when so little
// of the print is found that the image is not this card at all.
// `bareClean`: the cells the format prints nothing in hold no print either;
// `fieldOff`: how far across the rows of fields lie from the lanes.
bool JudgeFit(const Fitness& fitness, bool bareClean, double fieldOff, GFitReport* report)
{
    report->Landmarks = fitness.Count;
    report->LandmarksFound = fitness.Found;
    report->MeanResidual = fitness.Mean;
    report->MaxResidual = fitness.Max;
    const double share = fitness.Share();
    // Under half the print found, the image is not this card (a sheet of
    // another exam printed from the same pattern has its flag and lines
    // where this one has, and its bubbles elsewhere).
    if (share < 0.5)
        return false;
    // Bubbles printed in a colour the scanner drops, or that light, are
    // missing from the print found however well the map sits. The solid
    // print (the flag, the detection lines) is black and does not repeat:
    // where every cell of it is found in place, no line runs on past its
    // end, the bubbles that are found sit close and no print lies where the
    // format has none (as another exam's bubbles would), the map is not off
    // and the bubbles missing are faint print.
    const bool faintBubbles = bareClean && fitness.SolidCount >= 3 && fitness.SolidFound == fitness.SolidCount
        && fitness.RunsOn == 0 && fitness.FieldRunsOn == 0 && fitness.Mean <= 0.08;
    report->FieldEdgesPrinted = fitness.FieldRunsOn;
    if (fieldOff > MaxFieldOff) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "格区的边与格式相差 %.2f 路", fieldOff);
        Doubt(*report, buf);
    }
    if ((share < 0.85 && !faintBubbles) || report->MaxResidual > MaxLandmarkResidual || report->MeanResidual > 0.12) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%d%% 的印刷格对上了印刷，最大偏差 %.2f 格", static_cast<int>(share * 100 + 0.5),
            report->MaxResidual);
        Doubt(*report, buf);
    }
    return true;
}

} // namespace

GCalibration Calibrate(const cv::Mat& grey, const GForm& card, const GManualFit* manual)
{
    GCalibration cal;
    cal.Report.Length = card.Length();
    if (grey.empty() || grey.type() != CV_8UC1)
        return Refused(cal, "没有可用的图像");
    if (card.Length() <= 0 || card.Width() <= 0)
        return Refused(cal, "格式没有卡片尺寸（L 命令）");
    const int length = card.Length();

    // 1. The track: one timing mark per row.
    TrackSearch search = FindTrack(grey, length);
    cal.Track = search.Track;
    cal.Report.MarksFound = search.MarksFound;
    if (!search.Refusal.empty())
        return Refused(cal, search.Refusal);
    GCardMap map;
    const std::string rowsRefused = PlaceRows(search, length, manual, &map);
    if (!rowsRefused.empty())
        return Refused(cal, rowsRefused);
    const double rowPitch = length > 1 ? cv::norm(map.Rows.back() - map.Rows.front()) / (length - 1) : search.Track.Pitch;
    InkSampler& sampler = search.Sampler;
    MeasureBlack(sampler, search.Track);

    // 2. The lanes.
    GFitReport& report = cal.Report;
    report.Usable = true;
    Lanes lanes = FitTheLanes(grey, card, sampler, manual, rowPitch, &map, &report);
    if (!map.Valid())
        return Refused(cal, "无法确定路距");

    // 3. The paper followed, and how well the print sits on the map: each
    // landmark's print against where the map puts it.
    if (!lanes.Items.empty()) {
        const std::vector<Landmark> marks = Landmarks(lanes.Items, 90);
        Fitness fitness = manual && manual->HasLane ? Assess(sampler, map, marks)
                                                    : FollowThePaper(sampler, card, marks, lanes, &map);
        const std::vector<FieldRow> fieldRows = FieldRows(lanes.Items, 60);
        FieldFit fields = MeasureFields(sampler, map, fieldRows);
        if (!(manual && manual->HasLane) && fields.Rows >= 3 && fields.Worst > MaxFieldOff / 2)
            FollowFieldRows(sampler, marks, fieldRows, &map, &fitness, &fields);
        JudgeLaneChoice(sampler, map, marks, fitness, lanes, &report);
        // The bare cells matter only to a fit that misses some of its print.
        const bool bareClean = fitness.Share() < 0.85 && BareCellsClean(sampler, map, card, lanes.Items);
        if (!JudgeFit(fitness, bareClean, fields.Worst, &report))
            return Refused(cal, "图像上的印刷与格式对不上（只有 " + std::to_string(static_cast<int>(fitness.Share() * 100 + 0.5))
                    + "% 的印刷格有印刷）");
    }
    const bool manualEnds = manual && manual->HasFirstMark && manual->HasLastMark;
    if (manual && (manualEnds || manual->HasLane) && !report.Doubtful)
        report.Reason.clear();
    cal.Map = map;
    return cal;
}
