// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The scanned blank card behind the grid. Each format may have an image of
// its card: decoded once, lined up with the format through its timing marks
// (Calibrate), and redrawn cell for cell on the grid (WarpToGrid) at the
// view's zoom. The picture is kept per zoom and made again only when the zoom,
// the card's size or the fit changes; the opacity only fades the kept picture.
//
// A backdrop is no part of the format file: it never makes a history step nor
// marks the file modified. What the user chose is kept in a side file beside
// the format file (name.fom.velquor.json), written only when a backdrop is set
// or changed.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <vector>
#include <QString>
#include <map>
#include <memory>
#include <opencv2/core.hpp>

#include "scan/Calibration.h"
#include "scan/Sheet.h"

class GForm;
class TDocument;

// What the side file keeps of one format's backdrop.
struct TBackdropEntry {
    QString Image;       // absolute path of the picture
    double Opacity = 0.6;
    bool Shown = true;
    GManualFit Manual;   // handles the user moved; image pixels
};

// Per format: its letter, or "common" for the common format.
using TBackdropEntries = std::map<QString, TBackdropEntry>;

// The side file of a format file: the same name with ".velquor.json" added.
QString BackdropSideFile(const QString& formatFile);
// The side file's text; image paths relative to `sideDir` where they lie
// below it or beside it, else absolute.
QByteArray BackdropSideText(const TBackdropEntries& entries, const QString& sideDir);
// Reads a side file's text; relative paths are taken from `sideDir`. False with
// `why` for text that is no side file of this program or of a later version.
bool ReadBackdropSide(const QByteArray& text, const QString& sideDir, TBackdropEntries* entries,
    QString* why);

// Reads the side file at `side` through the input door: None when nothing is
// there, Unreadable with `why` for anything that is no side file of ours
// (a folder, a pipe, a device, too large, another program's text, a later
// version), Read with its entries otherwise.
enum class TSideFile { None, Unreadable, Read };
TSideFile ReadSideFile(const QString& side, TBackdropEntries* entries, QString* why);

// The key of a card in the side file.
QString BackdropKey(const GForm& card);

// The blank card of each format with a usable backdrop: a filled sheet of
// that format is read with its print taken from the backdrop, not estimated.
using TBlankCards = std::map<const GForm*, std::unique_ptr<GBlankCard>>;
// Hands the blanks to a reading (they must outlive it).
void UseBlanks(const TBlankCards& blanks, GSheetOptions* options);
// The blanks of the backdrops the side file of `formatFile` names, fitted as
// the window fits them (the user's handles included); the side file is only
// read. Nothing when there is no side file. A side file that cannot be read,
// or a picture that is missing, unreadable or cannot be fitted, gives one line
// in `problems`; that format's sheets estimate their print.
TBlankCards BackdropBlanks(const QString& formatFile, const GFormFile& file, QStringList* problems);

// One format's backdrop.
class TBackdrop {
public:
    TBackdropEntry Entry;
    cv::Mat Grey;       // the decoded picture, 8-bit grey
    GCalibration Fit;   // the last fit, with the user's handles when there are any
    double Dpi = 0;     // the picture's resolution when it says so, else 0
    int FitLength = 0, FitWidth = 0; // the card's size the map was fitted to
    // Grid cells (inclusive rectangles) the check against the scan is about,
    // outlined on the card.
    std::vector<QRect> Outlined;

    // The picture's ink (scan/CellLook.h), made at its first use.
    const cv::Mat& Ink();

    // Fits the map again from the picture, the card and the handles.
    void Refit(const GForm& card);
    bool Usable() const { return !Grey.empty() && Fit.Report.Usable && Fit.Map.Valid(); }
    // Shown on the grid: the user wants it and the fit may be used.
    bool Drawn() const { return Entry.Shown && Usable(); }

    // The picture on the grid for cells of pitchX x pitchY pixels, faded to
    // the opacity, covering the grid from cell (0, 0). `scale` is how many of
    // the picture's pixels make one grid pixel (below 1 only for very large cards).
    const QPixmap& Picture(const GForm& card, int pitchX, int pitchY, double* scale);
    // The kept picture is stale (the fit or the card's size changed).
    void Forget();

    // Row and lane pitch in millimetres, measured from the picture; false when
    // the picture says nothing of its resolution or there is no fit.
    bool MeasuredPitch(double* rowMm, double* laneMm) const;

private:
    cv::Mat ink_;
    cv::Mat warped_;          // at the kept pitch, not faded
    QPixmap faded_; // in the screen's own format: drawn without conversion
    int pitchX_ = 0, pitchY_ = 0, length_ = 0, width_ = 0;
    double scale_ = 1.0;
    double fadedOpacity_ = -1;
};

// A filled sheet that 试读 read from its image, drawn behind the grid of the
// format it was read as in place of that format's own backdrop. It belongs to
// the window alone: a sheet is no picture of the blank card, so it is never
// kept in the side file and never changes the format's backdrop.
struct TSheetBackdrop {
    const GForm* Card = nullptr;  // the format the sheet was read as
    TBackdrop Picture;            // the sheet's pixels and where the card lies in them
    // Every option cell measured, by grid cell (column, row).
    std::map<std::pair<int, int>, GCellLevel> Cells;

    // Decodes the sheet's image again (the reading keeps no pixels) and
    // takes the map and the levels from its reading. Without the pixels
    // (the file is gone since) the levels are still there, the picture is not.
    // `page` from 1: that page of a file of several, as it was read.
    TSheetBackdrop(const QString& image, const GSheetReading& reading, int page = 0);
    const GCellLevel* CellAt(int column, int row) const;
};

// The picture of 底图 on the toolbar.
class QIcon;
QIcon BackdropIcon();

// The three handles of the manual fit: the first and the last timing mark and
// a point on the outermost lane.
enum class THandle { None = -1, FirstMark = 0, LastMark = 1, Lane = 2 };

// The backdrops of the open file, card by card, and their side file.
class TBackdrops : public QObject {
    Q_OBJECT
public:
    explicit TBackdrops(TDocument* doc, QObject* parent = nullptr);
    ~TBackdrops() override;

    TBackdrop* Of(const GForm* card) const;
    bool Any() const { return !cards_.empty(); }
    // The blank card of every format whose backdrop is fitted, shown or not.
    TBlankCards Blanks() const;

    // Sets the picture of `card` from a file: decoded and fitted. False with
    // `why` when the picture cannot be read; a fit that fails still keeps the
    // picture (not drawn) so that the user can move the handles.
    bool Set(GForm* card, const QString& image, QString* why);
    void Remove(GForm* card);
    void SetOpacity(GForm* card, double opacity);
    void SetShown(GForm* card, bool shown);
    // Where a handle sits on the card (fractional X and Y of its cell's centre).
    static QPointF HandlePlace(const GForm& card, THandle handle);
    // Dragging a handle pulls the picture: `Grab` keeps the map as shown,
    // `Pull` moves the picture by (dX, dY) cells near the handle and fits the
    // map again at once, `Drop` keeps the result, `Release` puts back what
    // the handles were before the grab.
    void Grab(GForm* card, THandle handle);
    void Pull(GForm* card, double dX, double dY);
    void Drop(GForm* card);
    void Release(GForm* card);
    // All handles dropped: the card is fitted from its picture alone.
    void ResetHandles(GForm* card);

    // Reads the side file of the document's file, once it is open. Pictures
    // that are missing or unreadable, and a side file that cannot be read, are
    // listed in `problems` (one line each); the format opens all the same.
    void Load(QStringList* problems);
    // Writes the side file: after every change the user makes, and when the
    // file takes a new name. Empty on success, else the message for the user.
    QString Save();
    // The side file is written after the events of a change are done (the
    // slider moves many times): true while a write is waiting.
    bool SavePending() const;
    void SaveNow();

signals:
    // The picture of `card` changed (set, removed, faded, shown, fitted again).
    void Changed(GForm* card);
    // A side file could not be written; `text` for the user.
    void SaveFailed(const QString& text);

private:
    void ScheduleSave();
    TDocument* doc_;
    std::map<const GForm*, std::unique_ptr<TBackdrop>> cards_;
    // Side-file entries of formats that show none now (the picture is missing,
    // or the file has no such format): written back as they were read.
    TBackdropEntries unresolved_;
    class QTimer* saveTimer_;
    bool everSet_ = false; // the file has (or had) a backdrop: its side file is ours to keep
    // The handle being dragged: the map as shown at the grab, the handles before it.
    THandle grabbed_ = THandle::None;
    GCardMap grabMap_;
    GManualFit grabManual_;
};
