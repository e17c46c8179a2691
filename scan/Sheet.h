// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a filled answer sheet from its image, as the reader would read it,
// and saying where the image does not allow a certain answer.
//
// The steps: calibrate by the timing track; choose the format by its solid
// flag (none: the file's default format; several: the sheet is ambiguous);
// check the format's detection lines; measure each option cell's darkness on
// the reader's 0..15 scale with the blank card's own print taken away; decide
// the marks by the format's grey levels; and read the record with ReadCard.
//
// A question whose cells lie near where the decision turns, and whose record
// would read otherwise on the other side, is not guessed: it is listed with
// its levels and the sheet is doubtful. A fit in doubt fails the sheet.
#pragma once

#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/Reading.h"
#include "scan/Calibration.h"

class GForm;
class GFormFile;

enum class GSheetStatus { Ok, Doubtful, Failed };

// The word scripts filter on: "ok", "doubtful", "failed".
const char* StatusWord(GSheetStatus status);

// Why a sheet is not ok, as a word that stays the same in every language
// and release (the Chinese text beside it says the same for a teacher).
// Set where the failure or the doubt is decided, never read back from text.
enum class GSheetReason {
    None,
    NoFile,        // no-file: the path is not a readable regular file
    BadImage,      // bad-image: damaged, empty, not a picture, too large
    NoFormat,      // no-format: the format file has no card with a size
    NoTrack,       // no-track: the timing track cannot be found
    NoFlag,        // no-flag: no solid flag and no default format
    AmbiguousFlag, // ambiguous-flag: several formats' flags are solid
    DetectionLine, // detection-line: a detection line is not solid
    DoubtfulFit,   // doubtful-fit: the track was found but the fit is in doubt
    NearThreshold, // near-threshold: a cell within reach of the mark level decides
    DoubleMark,    // double-mark: a second, much lighter mark in a single-choice question
    OverlayFailed, // overlay-failed: the overlay picture could not be written
};

// "no-track", ...; "-" for None.
const char* ReasonCode(GSheetReason reason);

// One option cell as measured.
struct GCellLevel {
    int Column = 0, Row = 0; // grid cell of the card read
    double Level = 0;        // 0..15, the blank card's print taken away
    bool Marked = false;
    bool Doubtful = false;   // near the point where the decision turns
};

// A question that could not be read with certainty.
struct GQuestionDoubt {
    int Place = 0;            // its place in the record, from 1
    std::string Options;      // its option characters
    std::vector<double> Levels; // per option
    std::string Why;          // UTF-8, short: "接近识别灰度", "擦除痕迹", ...
    GSheetReason Code = GSheetReason::NearThreshold; // the same as a word
    // "第 3 题 A 2.4 B 0.3（接近识别灰度）"
    std::string Text() const;
};

// The blank card measured once per batch: for every format with a card size,
// the ink of its print in each option cell (0..1 of the cell's inner area).
class GBlankCard {
public:
    // Calibrates `grey` against each format of `file`. Formats the image
    // cannot be fitted to keep no blank; their sheets estimate it.
    GBlankCard(const cv::Mat& grey, const GFormFile& file);
    // One format's blank from a picture already lined up with it (a backdrop
    // whose fit, the user's handles included, is known).
    GBlankCard(const cv::Mat& grey, const GForm& card, const GCardMap& map);
    // The ink of the blank print at grid cell (column, row) of `card`; false
    // when the blank was not measured for that card.
    bool InkAt(const GForm* card, int column, int row, double* ink) const;
    bool Has(const GForm* card) const { return ink_.count(card) != 0; }

private:
    void Measure(const cv::Mat& grey, const GForm& card, const GCardMap& map);
    std::map<const GForm*, std::map<std::pair<int, int>, double>> ink_;
};

// Sheets are decoded at no more than what the reading needs: a JPEG that
// states a resolution of twice this or more comes in smaller, down to this
// (150 dpi, the coarsest scans the reading is proven on).
constexpr double SheetReadingDpi = 150;

struct GSheetOptions {
    const GBlankCard* Blank = nullptr; // for every format it was measured for
    bool Strict = false;       // a doubtful sheet fails
    // A blank per format (its backdrop), before `Blank`; formats with
    // neither estimate their print from the sheet's unmarked cells.
    std::map<const GForm*, const GBlankCard*> Blanks;

    // The blank card a sheet of `card` is read with; null: the estimate.
    const GBlankCard* BlankOf(const GForm* card) const;
};

struct GSheetReading {
    GSheetStatus Status = GSheetStatus::Failed;
    std::string Reason;        // UTF-8 Chinese: why it failed, or why the fit is doubtful
    GSheetReason Code = GSheetReason::None; // the same as a word; None with the doubts' own
    const GForm* Card = nullptr; // the format read; null when none could be chosen
    char Letter = 0;           // the letter reported (after the file's X conversion)
    GCardMap Map;              // where the card lies in the image
    GMarks Marks;              // the cells read as marked
    std::vector<GCellLevel> Cells; // every option cell measured, in block order
    std::vector<GQuestionDoubt> Doubts;
    GCardReading Reading;      // through ReadCard; empty unless a format was read

    // The questions in doubt, or the reason, as the status line shows them.
    std::string Detail() const;
    // The reason's code, else the doubts' codes each once ("near-threshold+double-mark"),
    // else "-" (a sheet read ok).
    std::string Codes() const;
};

// Reads one sheet from an 8-bit grey image.
GSheetReading ReadSheet(const cv::Mat& grey, const GFormFile& file,
    const GSheetOptions& options = {});

// Decodes the image file and reads it; an image that cannot be used gives a
// failed reading with the decoder's reason. The image is not kept. `page`
// from 1 is that page of a PDF or TIFF of several; 0 the first.
GSheetReading ReadSheetFile(const std::string& path, const GFormFile& file,
    const GSheetOptions& options = {}, int page = 0);

// The same from a file's bytes already read: each page of a PDF or TIFF of
// several is decoded from the one read of the file.
GSheetReading ReadSheetBytes(const std::vector<unsigned char>& bytes, const GFormFile& file,
    const GSheetOptions& options = {}, int page = 0);

// The sheet in colour with what was read drawn on it: marked cells outlined
// in blue, doubtful ones in orange, the timing marks' row centres as dots.
cv::Mat DrawSheetOverlay(const cv::Mat& grey, const GSheetReading& reading);

// Darkness levels used by the reading, exposed for the tests and the window.
namespace gsheet {
// The grey levels a card reads with: its own G line, else the common
// format's, else the reader's usual 3, 2, 2, 5.
struct Grey {
    int Check = 3, Point = 2, Single = 2, Multi = 5;
};
Grey GreyOf(const GForm& card);

// A printed flag or detection-line cell counts as solid from this level on
// (or the card's 检测点线识别灰度, when that is higher).
constexpr double SolidLevel = 10;
// The ink (0..1) a printed solid mark of `card` must reach: SolidLevel, or
// the card's 检测点线识别灰度 when that asks for more.
double SolidInk(const GForm& card);

// A question whose darkest option reaches this level is clearly answered;
// the middle of those levels is the sheet's pencil.
constexpr double ClearMark = 4;
// A cell is marked from this share of the sheet's pencil on (or the card's
// 信息点识别灰度 when higher).
constexpr double MarkShare = 0.25;
// Within this many levels of the mark level a cell may lie on either side.
constexpr double NearMark = 0.6;

// The ink (0..1) in the inner area of card cell (x, y), against the local
// paper around it.
double InkAt(const cv::Mat& grey, const GCardMap& map, double x, double y);
} // namespace gsheet
