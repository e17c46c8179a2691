// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/backdrop/Backdrop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>

#include "ui/document/Codec.h"
#include "ui/document/Document.h"
#include "ui/document/FormatIO.h"
#include "model/Formfile.h"
#include "scan/CellLook.h"
#include "scan/Image.h"
#include "scan/InputFile.h"

namespace {

// Written into every side file; ReadBackdropSide accepts whole numbers from 1 up to this value and
// refuses anything larger.
constexpr int kSideVersion = 1;
// Marks the JSON as a side file of this program; a text whose "kind" differs is refused before
// anything else in it is read.
const char* const kKind = "velquor-backdrop";
// Key under "formats" for a card whose Letter() is zero, as BackdropKey chooses it.
const QString kCommonKey = QStringLiteral("common");
// A side file is a few hundred bytes; anything much larger is not ours.
constexpr qint64 kMaxSideBytes = 1 << 20;
// The picture on the grid is kept whole; past this many pixels it is kept
// smaller and stretched when drawn, so that a very long card at a large zoom
// does not take hundreds of megabytes.
constexpr double kMaxPicturePixels = 8e6;

// Each coordinate is rounded to two decimals to keep the file short, e.g. (12.3456, 7.001) is
// written as [12.35, 7].
QJsonArray PointJson(const cv::Point2d& p)
{
    return QJsonArray{std::round(p.x * 100) / 100, std::round(p.y * 100) / 100};
}

// False, leaving *p untouched, unless the value is an array of exactly two numbers; callers store
// the result as the matching Has flag, so a missing or malformed handle counts as never moved.
bool PointFrom(const QJsonValue& v, cv::Point2d* p)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        return false;
    *p = cv::Point2d(a[0].toDouble(), a[1].toDouble());
    return true;
}

} // namespace

// ---- the side file ----------------------------------------------------------------

QString BackdropSideFile(const QString& formatFile)
{
    // The extension is appended, not replaced: "card.fom" gives "card.fom.velquor.json".
    return formatFile + QStringLiteral(".velquor.json");
}

QString BackdropKey(const GForm& card)
{
    // A zero letter keys the card as the common format; any other letter becomes a one-character
    // key through the ANSI codec.
    const char letter = card.Letter();
    return letter ? codec::FromAnsi(std::string(1, letter)) : kCommonKey;
}

QByteArray BackdropSideText(const TBackdropEntries& entries, const QString& sideDir)
{
    QJsonObject formats;
    const QDir dir(sideDir);
    for (const auto& [key, e] : entries) {
        QJsonObject o;
        // Where relativeFilePath cannot express the image relative to sideDir it returns an
        // absolute path, and then the stored path is written as it is; otherwise the relative path
        // lets the side file and its picture move together.
        const QString relative = dir.relativeFilePath(e.Image);
        o.insert(QStringLiteral("image"), QDir::isAbsolutePath(relative) ? e.Image : relative);
        // Rounded to two decimals like the points, so 0.6049 is written as 0.6.
        o.insert(QStringLiteral("opacity"), std::round(e.Opacity * 100) / 100);
        o.insert(QStringLiteral("shown"), e.Shown);
        QJsonObject handles;
        // Only handles the user moved are written; an entry with none gets no "handles" object at
        // all.
        if (e.Manual.HasFirstMark)
            handles.insert(QStringLiteral("firstMark"), PointJson(e.Manual.FirstMark));
        if (e.Manual.HasLastMark)
            handles.insert(QStringLiteral("lastMark"), PointJson(e.Manual.LastMark));
        if (e.Manual.HasLane)
            handles.insert(QStringLiteral("lane"), PointJson(e.Manual.Lane));
        if (!handles.isEmpty())
            o.insert(QStringLiteral("handles"), handles);
        formats.insert(key, o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("kind"), QString::fromLatin1(kKind));
    root.insert(QStringLiteral("version"), kSideVersion);
    root.insert(QStringLiteral("formats"), formats);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool ReadBackdropSide(const QByteArray& text, const QString& sideDir, TBackdropEntries* entries,
    QString* why)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Malformed JSON, a top level that is no object, and a wrong or missing "kind" all give the
    // same message, and entries is left as it was.
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || doc.object().value(QStringLiteral("kind")).toString() != QLatin1String(kKind)) {
        *why = QStringLiteral("不是 Velquor 的底图记录");
        return false;
    }
    const QJsonObject root = doc.object();
    // A version written as text or as a fraction is no version this program
    // wrote; only a whole number above ours comes from a later Velquor.
    const QJsonValue versionValue = root.value(QStringLiteral("version"));
    const double version = versionValue.toDouble(0);
    // For example 1.5 fails the floor test and 0 the lower bound, while the string "1" fails
    // isDouble although it reads as a number.
    if (!versionValue.isDouble() || version != std::floor(version) || version < 1) {
        *why = QStringLiteral("底图记录的版本号不对（应是整数 %1）").arg(kSideVersion);
        return false;
    }
    // With kSideVersion 1, a file saying 2 is refused here; the message quotes the value as it was
    // written.
    if (version > kSideVersion) {
        *why = QStringLiteral("底图记录的版本 %1 是更新的 Velquor 写的").arg(versionValue.toVariant().toString());
        return false;
    }
    // A missing or non-object "formats" becomes an empty object, which reads as success with no
    // entries.
    const QJsonObject formats = root.value(QStringLiteral("formats")).toObject();
    const QDir dir(sideDir);
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        TBackdropEntry e;
        const QString image = o.value(QStringLiteral("image")).toString();
        // An entry without an image path is skipped silently; the other entries are still read.
        if (image.isEmpty())
            continue;
        // absoluteFilePath keeps absolute paths and resolves relative ones against the side file's
        // folder; cleanPath then removes ".." parts and doubled separators.
        e.Image = QDir::cleanPath(dir.absoluteFilePath(image));
        // A missing opacity keeps the 0.6 default; any value is clamped to 0.05..1 (0 reads as
        // 0.05, 3 as 1), the same range SetOpacity enforces.
        e.Opacity = std::clamp(o.value(QStringLiteral("opacity")).toDouble(e.Opacity), 0.05, 1.0);
        // A missing "shown" means the backdrop is shown.
        e.Shown = o.value(QStringLiteral("shown")).toBool(true);
        const QJsonObject h = o.value(QStringLiteral("handles")).toObject();
        e.Manual.HasFirstMark = PointFrom(h.value(QStringLiteral("firstMark")), &e.Manual.FirstMark);
        e.Manual.HasLastMark = PointFrom(h.value(QStringLiteral("lastMark")), &e.Manual.LastMark);
        e.Manual.HasLane = PointFrom(h.value(QStringLiteral("lane")), &e.Manual.Lane);
        (*entries)[it.key()] = e;
    }
    // Keys read here overwrite those already in *entries; other keys stay.
    return true;
}

TSideFile ReadSideFile(const QString& side, TBackdropEntries* entries, QString* why)
{
    struct stat st;
    // Nothing at all by that name: the format has no backdrop. Anything else
    // (a folder, a pipe, a dangling link) is a side file that cannot be read.
    if (::lstat(QFile::encodeName(side).constData(), &st) != 0)
        return TSideFile::None;
    std::vector<unsigned char> bytes;
    std::string reason;
    // The read is capped at kMaxSideBytes (1 MiB); on refusal the reason string it gives is passed
    // on as why.
    if (!ReadInputFile(QFile::encodeName(side).toStdString(), kMaxSideBytes, &bytes, &reason)) {
        *why = QString::fromStdString(reason);
        return TSideFile::Unreadable;
    }
    const QByteArray text(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Relative image paths are resolved against the side file's own folder, not the current
    // directory.
    return ReadBackdropSide(text, QFileInfo(side).absolutePath(), entries, why) ? TSideFile::Read
                                                                               : TSideFile::Unreadable;
}

// ---- one backdrop ---------------------------------------------------------------------

const cv::Mat& TBackdrop::Ink()
{
    // Made lazily from Grey and then kept; Forget does not clear it, so it lasts as long as the
    // object.
    if (ink_.empty() && !Grey.empty())
        ink_ = InkImage(Grey);
    return ink_;
}

void TBackdrop::Refit(const GForm& card)
{
    const GManualFit& m = Entry.Manual;
    // Any single moved handle makes the whole manual fit count; with none, Calibrate gets nullptr
    // and fits from the picture alone.
    const bool manual = m.HasFirstMark || m.HasLastMark || m.HasLane;
    Fit = Calibrate(Grey, card, manual ? &m : nullptr);
    // Recording the size the map was fitted to lets the CellsChanged handler in TBackdrops notice
    // a resize and fit again.
    FitLength = card.Length();
    FitWidth = card.Width();
    // The kept picture was warped with the old map, so it is dropped here.
    Forget();
}

void TBackdrop::Forget()
{
    // Zero pitches and size never match a real call, and fadedOpacity_ of -1 never equals a
    // clamped opacity, so the next Picture call warps and fades anew.
    warped_.release();
    faded_ = QPixmap();
    pitchX_ = pitchY_ = length_ = width_ = 0;
    fadedOpacity_ = -1;
}

const QPixmap& TBackdrop::Picture(const GForm& card, int pitchX, int pitchY, double* scale)
{
    // Static so that a reference can be returned when there is nothing to draw.
    static const QPixmap kNone;
    if (!Usable()) {
        *scale = 1.0;
        return kNone;
    }
    // The warp is redone only for a new pitch (zoom), a new card size or after Forget; a change of
    // opacity skips it and only fades again below.
    if (warped_.empty() || pitchX != pitchX_ || pitchY != pitchY_ || card.Length() != length_
        || card.Width() != width_) {
        const double pixels = double(card.ColCount) * pitchX * double(card.RowCount) * pitchY;
        // Example: 200 columns of 40 px by 100 rows of 40 px is 32e6 pixels, so scale is sqrt(8e6
        // / 32e6) = 0.5 and the warp uses 20 px cells, 8e6 pixels in all.
        scale_ = pixels > kMaxPicturePixels ? std::sqrt(kMaxPicturePixels / pixels) : 1.0;
        warped_ = WarpToGrid(Grey, Fit.Map, card, pitchX * scale_, pitchY * scale_);
        pitchX_ = pitchX;
        pitchY_ = pitchY;
        length_ = card.Length();
        width_ = card.Width();
        // A fresh warp must be faded even when the opacity has not changed.
        fadedOpacity_ = -1;
    }
    if (fadedOpacity_ != Entry.Opacity && !warped_.empty()) {
        // Seen through the white card at this opacity: paper stays white, ink greys.
        cv::Mat lut(1, 256, CV_8U);
        for (int g = 0; g < 256; ++g)
            lut.at<uchar>(g) = cv::saturate_cast<uchar>(255 - Entry.Opacity * (255 - g));
        cv::Mat faded;
        cv::LUT(warped_, lut, faded);
        // Converted straight into an image that owns its pixels: a pixmap made
        // from an image over borrowed memory may keep pointing at it, and the
        // memory is gone once this returns.
        QImage image(faded.cols, faded.rows, QImage::Format_RGB32);
        // bgra wraps the QImage's own rows, using its bytesPerLine, so cvtColor writes straight
        // into the image; as the picture is grey, the channel order does not matter.
        cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
        cv::cvtColor(faded, bgra, cv::COLOR_GRAY2BGRA);
        faded_ = QPixmap::fromImage(std::move(image));
        fadedOpacity_ = Entry.Opacity;
    }
    *scale = scale_;
    return faded_;
}

bool TBackdrop::MeasuredPitch(double* rowMm, double* laneMm) const
{
    // At least two row points are needed to measure a spacing.
    if (Dpi <= 0 || !Usable() || Fit.Map.Length() < 2)
        return false;
    const auto& rows = Fit.Map.Rows;
    // Average spacing of the row points: 11 points spanning 1000 px give 100 px, which at 300 dpi
    // is 100 / 300 × 25.4 ≈ 8.47 mm.
    const double rowPx = cv::norm(rows.back() - rows.front()) / (rows.size() - 1);
    *rowMm = rowPx / Dpi * 25.4;
    *laneMm = Fit.Map.LanePitch / Dpi * 25.4;
    // Also false when either pitch measures zero.
    return *rowMm > 0 && *laneMm > 0;
}

// ---- a filled sheet shown in 试读 ------------------------------------------------------------

TSheetBackdrop::TSheetBackdrop(const QString& image, const GSheetReading& reading, int page) : Card(reading.Card)
{
    // The levels are taken before any check, so CellAt still answers when the pixels cannot be
    // had.
    for (const GCellLevel& c : reading.Cells)
        Cells[{c.Column, c.Row}] = c;
    // Without a card or a valid map, Picture stays empty and Usable() is false.
    if (!Card || !reading.Map.Valid())
        return;
    // Decoded as the reading decoded it, so that its map fits the pixels.
    GDecoded decoded = DecodeImageFile(QFile::encodeName(image).toStdString(), page, SheetReadingDpi);
    if (decoded.Grey.empty())
        return;
    Picture.Entry.Image = QFileInfo(image).absoluteFilePath();
    Picture.Grey = std::move(decoded.Grey);
    // The map the reading found; a sheet has no handles to move.
    Picture.Fit.Map = reading.Map;
    // The reading's map stands as the fit with no Calibrate run; marking the report usable is what
    // lets Usable() and Picture draw it.
    Picture.Fit.Report.Usable = true;
    Picture.FitLength = Card->Length();
    Picture.FitWidth = Card->Width();
}

const GCellLevel* TSheetBackdrop::CellAt(int column, int row) const
{
    // Keyed by (column, row); nullptr for a cell the reading did not measure.
    const auto it = Cells.find({column, row});
    return it == Cells.end() ? nullptr : &it->second;
}

// ---- the file's backdrops ----------------------------------------------------------------

TBackdrops::TBackdrops(TDocument* doc, QObject* parent)
    : QObject(parent), doc_(doc), saveTimer_(new QTimer(this))
{
    // Single shot, restarted by every ScheduleSave, so a run of slider moves gives one write, 400
    // ms after the last.
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(400);
    connect(saveTimer_, &QTimer::timeout, this, &TBackdrops::SaveNow);
    // A waiting write is done before the per-file state goes; clearing everSet_ means the next
    // file writes no side file until it gets a backdrop.
    connect(doc, &TDocument::Closed, this, [this] {
        if (saveTimer_->isActive())
            SaveNow();
        cards_.clear();
        unresolved_.clear();
        everSet_ = false;
        grabbed_ = THandle::None;
    });
    // A new name (Save As, the first save of a new file): the backdrops go with it.
    connect(doc, &TDocument::FileNameChanged, this, [this] {
        // Only a file that had a backdrop is written under the new name, and only when there is an
        // entry to write.
        if (everSet_ && (!cards_.empty() || !unresolved_.empty()))
            SaveNow();
    });
    // A card whose size changed needs its map and picture anew.
    connect(doc, &TDocument::CellsChanged, this, [this](GForm* card, const QRect&) {
        // A null card means every card is checked.
        for (auto& [c, b] : cards_) {
            if (card && c != card)
                continue;
            // A card whose length is zero keeps its old fit.
            if ((c->Length() != b->FitLength || c->Width() != b->FitWidth) && c->Length() > 0) {
                b->Refit(*c);
                // The map's keys are const pointers while the signal takes a mutable one.
                emit Changed(const_cast<GForm*>(c));
            }
        }
    });
}

TBackdrops::~TBackdrops() = default;

TBackdrop* TBackdrops::Of(const GForm* card) const
{
    const auto it = cards_.find(card);
    return it == cards_.end() ? nullptr : it->second.get();
}

bool TBackdrops::Set(GForm* card, const QString& image, QString* why)
{
    if (!card)
        return false;
    // Made absolute first, so that the side file can later store it relative to its own folder.
    const QString path = QFileInfo(image).absoluteFilePath();
    GDecoded decoded = DecodeImageFile(QFile::encodeName(path).toStdString());
    if (decoded.Grey.empty()) {
        *why = decoded.Error.empty() ? QStringLiteral("图像无法读取") : QString::fromStdString(decoded.Error);
        return false;
    }
    auto b = std::make_unique<TBackdrop>();
    // Replacing a picture keeps the chosen opacity; Shown and the handles start fresh, as handles
    // are pixel positions in the old picture.
    if (TBackdrop* old = Of(card)) {
        b->Entry.Opacity = old->Entry.Opacity;
    }
    b->Entry.Image = path;
    b->Grey = std::move(decoded.Grey);
    b->Dpi = decoded.Dpi;
    // Fitted even when calibration fails: the backdrop is kept for its handles, but Drawn() stays
    // false.
    b->Refit(*card);
    cards_[card] = std::move(b);
    // An entry left unresolved from loading under this key is replaced by the new picture.
    unresolved_.erase(BackdropKey(*card));
    // From now on this object writes the side file.
    everSet_ = true;
    emit Changed(card);
    // Written at once, as a new picture is a single change.
    SaveNow();
    return true;
}

void TBackdrops::Remove(GForm* card)
{
    // A card without a backdrop gives no signal and no write.
    if (cards_.erase(card) == 0)
        return;
    emit Changed(card);
    SaveNow();
}

void TBackdrops::SetOpacity(GForm* card, double opacity)
{
    TBackdrop* b = Of(card);
    // Clamped before comparing, so 0.01 on a card already at 0.05 is no change and emits nothing.
    opacity = std::clamp(opacity, 0.05, 1.0);
    if (!b || b->Entry.Opacity == opacity)
        return;
    b->Entry.Opacity = opacity;
    emit Changed(card);
    // Delayed, as this runs for every slider step.
    ScheduleSave();
}

void TBackdrops::SetShown(GForm* card, bool shown)
{
    TBackdrop* b = Of(card);
    if (!b || b->Entry.Shown == shown)
        return;
    b->Entry.Shown = shown;
    emit Changed(card);
    SaveNow();
}

QPointF TBackdrops::HandlePlace(const GForm& card, THandle handle)
{
    switch (handle) {
    // The timing marks sit at y −1, above the grid, at columns 1 and Length(); the lane point is
    // at y Width() and the middle column, e.g. (21 + 1) / 2 = 11 for length 21.
    case THandle::FirstMark: return QPointF(1, -1);
    case THandle::LastMark: return QPointF(card.Length(), -1);
    case THandle::Lane: return QPointF((card.Length() + 1) / 2, card.Width());
    default: return QPointF();
    }
}

void TBackdrops::Grab(GForm* card, THandle handle)
{
    TBackdrop* b = Of(card);
    // Without a valid map there is nothing to pull against; grabbed_ stays None, so Pull, Drop and
    // Release ignore the drag.
    if (!b || !b->Fit.Map.Valid())
        return;
    grabbed_ = handle;
    // Copies taken at the grab: every Pull starts from them, so the deltas count from the grab and
    // do not add up.
    grabMap_ = b->Fit.Map;
    grabManual_ = b->Entry.Manual;
}

void TBackdrops::Pull(GForm* card, double dX, double dY)
{
    TBackdrop* b = Of(card);
    if (!b || grabbed_ == THandle::None)
        return;
    // The picture moves with the pointer: what shows (dX, dY) cells away from
    // the handle now is where its mark is.
    const QPointF at = HandlePlace(*card, grabbed_);
    // Example: pulling FirstMark at (1, −1) by dX 2, dY 0 takes the image point the grab-time map
    // puts at (−1, −1) as the new mark, so the picture slides two cells right under the pointer.
    const cv::Point2d p = grabMap_.ImagePoint(at.x() - dX, at.y() - dY);
    GManualFit& m = b->Entry.Manual;
    // Each Pull starts again from the handles at the grab, so only the latest delta counts.
    m = grabManual_;
    // A handle never moved before is pinned where the map had it, so that
    // pulling one end does not let the other wander.
    if (!m.HasFirstMark) {
        m.HasFirstMark = true;
        m.FirstMark = grabMap_.ImagePoint(1, -1);
    }
    if (!m.HasLastMark) {
        m.HasLastMark = true;
        m.LastMark = grabMap_.ImagePoint(card->Length(), -1);
    }
    switch (grabbed_) {
    case THandle::FirstMark: m.FirstMark = p; break;
    case THandle::LastMark: m.LastMark = p; break;
    case THandle::Lane:
        m.HasLane = true;
        m.Lane = p;
        break;
    default: break;
    }
    // The map is fitted again on every Pull, so the picture follows the pointer; nothing is
    // written until Drop.
    b->Refit(*card);
    emit Changed(card);
}

void TBackdrops::Drop(GForm* card)
{
    // A Drop or Release without a Grab does nothing.
    if (grabbed_ == THandle::None)
        return;
    grabbed_ = THandle::None;
    // Written only if the card still has a backdrop.
    if (Of(card))
        SaveNow();
}

void TBackdrops::Release(GForm* card)
{
    if (grabbed_ == THandle::None)
        return;
    grabbed_ = THandle::None;
    if (TBackdrop* b = Of(card)) {
        // The grab-time handles come back and the map is fitted from them; no write is made.
        b->Entry.Manual = grabManual_;
        b->Refit(*card);
        emit Changed(card);
    }
}

void TBackdrops::ResetHandles(GForm* card)
{
    TBackdrop* b = Of(card);
    if (!b)
        return;
    // Clearing every Has flag makes Refit call Calibrate without handles.
    b->Entry.Manual = GManualFit();
    b->Refit(*card);
    emit Changed(card);
    SaveNow();
}

void TBackdrops::Load(QStringList* problems)
{
    // A file without a name has no side file to read.
    if (doc_->FileName().isEmpty())
        return;
    const QString side = BackdropSideFile(doc_->FileName());
    TBackdropEntries entries;
    QString why;
    const TSideFile found = ReadSideFile(side, &entries, &why);
    if (found == TSideFile::None)
        return;
    if (found == TSideFile::Unreadable) {
        problems->push_back(QStringLiteral("底图记录 %1 无法读取：%2。").arg(QDir::toNativeSeparators(side), why));
        return; // not ours to write over
    }
    everSet_ = true; // the file had a backdrop: changes to it are kept
    std::map<QString, GForm*> byKey;
    // When two cards share a key, the first in document order wins, the same rule BackdropBlanks
    // follows.
    for (GForm* card : doc_->Cards())
        if (card && !byKey.count(BackdropKey(*card)))
            byKey.emplace(BackdropKey(*card), card);
    for (const auto& [key, e] : entries) {
        const auto it = byKey.find(key);
        if (it == byKey.end()) {
            unresolved_[key] = e; // kept as it was for a format this file lacks now
            continue;
        }
        GForm* card = it->second;
        const QString caption = key == kCommonKey ? QStringLiteral("公用格式") : QStringLiteral("格式") + key;
        // A missing or undecodable picture is reported and its entry kept in unresolved_, so the
        // next Save writes it back unchanged.
        if (!QFileInfo::exists(e.Image)) {
            problems->push_back(QStringLiteral("%1的底图 %2 找不到了，这次不显示底图。")
                                    .arg(caption, QDir::toNativeSeparators(e.Image)));
            unresolved_[key] = e;
            continue;
        }
        GDecoded decoded = DecodeImageFile(QFile::encodeName(e.Image).toStdString());
        if (decoded.Grey.empty()) {
            problems->push_back(QStringLiteral("%1的底图 %2 无法读取：%3。")
                                    .arg(caption, QDir::toNativeSeparators(e.Image),
                                        QString::fromStdString(decoded.Error)));
            unresolved_[key] = e;
            continue;
        }
        auto b = std::make_unique<TBackdrop>();
        b->Entry = e;
        b->Grey = std::move(decoded.Grey);
        b->Dpi = decoded.Dpi;
        // Fitted even when calibration fails, as in Set.
        b->Refit(*card);
        cards_[card] = std::move(b);
        emit Changed(card);
    }
}

TBlankCards TBackdrops::Blanks() const
{
    TBlankCards blanks;
    // Only fitted backdrops give a blank, whether shown or not; the map owns each blank through
    // its unique_ptr.
    for (const auto& [card, b] : cards_)
        if (b && b->Usable())
            blanks[card] = std::make_unique<GBlankCard>(b->Grey, *card, b->Fit.Map);
    return blanks;
}

void UseBlanks(const TBlankCards& blanks, GSheetOptions* options)
{
    // Blanks that do not cover their own card are left out of the options.
    for (const auto& [card, blank] : blanks)
        if (blank && blank->Has(card))
            options->Blanks[card] = blank.get();
}

TBlankCards BackdropBlanks(const QString& formatFile, const GFormFile& file, QStringList* problems)
{
    TBlankCards blanks;
    // A format file that was never saved has no side file.
    if (formatFile.isEmpty())
        return blanks;
    const QString side = BackdropSideFile(formatFile);
    TBackdropEntries entries;
    QString why;
    const TSideFile found = ReadSideFile(side, &entries, &why);
    if (found == TSideFile::None)
        return blanks;
    if (found == TSideFile::Unreadable) {
        problems->push_back(QStringLiteral("底图记录 %1 无法读取：%2，按估计的空白卡读")
                                .arg(QDir::toNativeSeparators(side), why));
        return blanks;
    }
    // The first format with a key owns it, as in the window.
    std::map<QString, const GForm*> byKey;
    for (const GForm* card : file.Cards())
        if (card && !byKey.count(BackdropKey(*card)))
            byKey.emplace(BackdropKey(*card), card);
    for (const auto& [key, e] : entries) {
        const auto it = byKey.find(key);
        // Entries for formats this file lacks are ignored; this path only reads, so nothing needs
        // keeping.
        if (it == byKey.end())
            continue;
        const GForm& card = *it->second;
        const QString caption = key == kCommonKey ? QStringLiteral("公用格式") : QStringLiteral("格式") + key;
        const QString shown = QDir::toNativeSeparators(e.Image);
        if (!QFileInfo::exists(e.Image)) {
            problems->push_back(QStringLiteral("%1的底图 %2 找不到了，按估计的空白卡读").arg(caption, shown));
            continue;
        }
        const GDecoded decoded = DecodeImageFile(QFile::encodeName(e.Image).toStdString());
        if (decoded.Grey.empty()) {
            problems->push_back(QStringLiteral("%1的底图 %2 无法读取：%3，按估计的空白卡读")
                                    .arg(caption, shown, QString::fromStdString(decoded.Error)));
            continue;
        }
        const GManualFit& m = e.Manual;
        const bool manual = m.HasFirstMark || m.HasLastMark || m.HasLane;
        // Fitted as Refit fits, handles included, so the blank matches what the window shows.
        const GCalibration fit = Calibrate(decoded.Grey, card, manual ? &m : nullptr);
        std::unique_ptr<GBlankCard> blank;
        if (fit.Report.Usable && fit.Map.Valid())
            blank = std::make_unique<GBlankCard>(decoded.Grey, card, fit.Map);
        // A failed fit, an invalid map or a blank that does not cover the card each give one
        // problem line, and that format estimates its print.
        if (!blank || !blank->Has(&card)) {
            problems->push_back(QStringLiteral("%1的底图 %2 无法定位同步块，按估计的空白卡读").arg(caption, shown));
            continue;
        }
        blanks[&card] = std::move(blank);
    }
    return blanks;
}

void TBackdrops::ScheduleSave()
{
    // Restarting an active timer moves the write to 400 ms after this call.
    saveTimer_->start();
}

bool TBackdrops::SavePending() const
{
    return saveTimer_->isActive();
}

void TBackdrops::SaveNow()
{
    // A waiting delayed write is cancelled, as this write covers it.
    saveTimer_->stop();
    const QString error = Save();
    // Only failures reach the user; the empty result of the nothing-to-write case is silent.
    if (!error.isEmpty())
        emit SaveFailed(error);
}

QString TBackdrops::Save()
{
    // A file not saved yet has nowhere to keep its backdrop: it is written
    // beside the file once the file has a name.
    if (doc_->FileName().isEmpty() || !everSet_)
        return QString();
    // Starting from unresolved_ keeps entries whose pictures are not shown now; a card with a
    // backdrop overwrites any unresolved entry under its key.
    TBackdropEntries entries = unresolved_;
    for (const auto& [card, b] : cards_)
        entries[BackdropKey(*card)] = b->Entry;
    const QString side = BackdropSideFile(doc_->FileName());
    // Paths are stored relative to the side file's folder, matching how ReadSideFile resolves
    // them.
    const QString error
        = WriteFileSafely(side, BackdropSideText(entries, QFileInfo(side).absolutePath()));
    if (error.isEmpty())
        return QString();
    // The save message speaks of the format file; its reason is the second line.
    const QString reason = error.section(QLatin1Char('\n'), 1).trimmed();
    return QStringLiteral("底图记录 %1 没有写入，原来的记录没有改动。\n%2")
        .arg(QDir::toNativeSeparators(side), reason);
}
