// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The words for why a sheet is not ok (scan/Sheet.h, GSheetReason). They are
// what scripts filter on: never renamed, only added to.
#include "scan/Sheet.h"

const char* ReasonCode(GSheetReason reason)
{
    switch (reason) {
    case GSheetReason::None: return "-";
    case GSheetReason::NoFile: return "no-file";
    case GSheetReason::BadImage: return "bad-image";
    case GSheetReason::NoFormat: return "no-format";
    case GSheetReason::NoTrack: return "no-track";
    case GSheetReason::NoFlag: return "no-flag";
    case GSheetReason::AmbiguousFlag: return "ambiguous-flag";
    case GSheetReason::DetectionLine: return "detection-line";
    case GSheetReason::DoubtfulFit: return "doubtful-fit";
    case GSheetReason::NearThreshold: return "near-threshold";
    case GSheetReason::DoubleMark: return "double-mark";
    case GSheetReason::OverlayFailed: return "overlay-failed";
    }
    return "-";
}

std::string GSheetReading::Codes() const
{
    if (Code != GSheetReason::None)
        return ReasonCode(Code);
    std::string s;
    for (const GQuestionDoubt& d : Doubts) {
        const std::string word = ReasonCode(d.Code);
        if (("+" + s + "+").find("+" + word + "+") != std::string::npos)
            continue;
        s += (s.empty() ? "" : "+") + word;
    }
    return s.empty() ? "-" : s;
}
