// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cli/CliRead.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <opencv2/core/utility.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "batch/Fields.h"
#include "batch/Results.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "model/Formfile.h"
#include "scan/Codecs.h"
#include "scan/Image.h"
#include "scan/InputFile.h"
#include "scan/Sheet.h"

namespace {

// One sheet to read: the file as the user gave it (a folder's files joined
// to the folder), the page when the file holds several, where its overlay
// goes.
struct Job {
    explicit Job(const QString& given, int page = 0, const std::string& refused = {})
        : Given(given), Page(page), Refused(refused)
    {
    }
    QString Given;
    int Page = 0;        // 1.. in a file of several pages; 0: the file is one sheet
    QString Overlay;
    std::string Refused; // why the file is refused before any page is read
    bool Unreadable = false; // refused because it cannot be opened at all
    // The sheet's name in the output, in --skip-done and in the overlay's name.
    QString Name() const { return Page ? Given + QLatin1Char('#') + QString::number(Page) : Given; }
};

// What a worker hands back: a handful of bytes, never pixels.
struct Result {
    GSheetStatus Status = GSheetStatus::Failed;
    std::string Code = "-";
    char Letter = 0;
    std::string Record; // the reader's bytes (GBK)
    std::string Detail; // UTF-8
    QString Overlay;    // as written; empty when none was
    // For the results database only (left empty without --db):
    std::string Hash;   // SHA-256 of the image file's bytes; empty when it could not be read
    int FormatIndex = -1;
    std::vector<GStoredCell> Cells;
};

bool IsImageName(const QString& name)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("pdf")};
    return suffixes.contains(QFileInfo(name).suffix().toLower());
}

// Only these can hold several sheets; other files are not opened before
// their turn.
bool MayHavePages(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QStringLiteral("pdf") || suffix == QStringLiteral("tif") || suffix == QStringLiteral("tiff");
}

void Say(std::FILE* err, const QString& line)
{
    std::fprintf(err, "velquor: %s\n", line.toUtf8().constData());
}

// A file: one sheet, or a sheet per page of a sheet feeder's PDF or TIFF.
// A file that cannot be opened here is left to its turn, which says why.
void AddFile(const QString& path, QList<Job>& jobs)
{
    if (!MayHavePages(path)) {
        jobs.push_back(Job(path));
        return;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadInputFile(QFile::encodeName(path).toStdString(), MaxImageFileBytes, &bytes, &why)) {
        jobs.push_back(Job(path));
        return;
    }
    const int pages = ImagePages(bytes, &why);
    if (pages == 0) {
        jobs.push_back(Job(path, 0, why));
        return;
    }
    if (pages == 1) {
        jobs.push_back(Job(path));
        return;
    }
    for (int p = 1; p <= pages; ++p)
        jobs.push_back(Job(path, p));
}

// The file a path names, as (device, inode) after links; none when it
// cannot be looked at.
std::optional<QPair<quint64, quint64>> FileId(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QPair<quint64, quint64>(st.st_dev, st.st_ino);
}

// What a walk through folders has seen: folders entered, files taken, and
// folders it leaves out (the overlays' own folder: its pictures are not sheets).
struct TFolderWalk {
    QSet<QPair<quint64, quint64>> Entered, Files, Left;
};

// The image files of a folder by name; with `recurse`, each folder within
// in its place among them. A folder reached by a link is not entered (it
// would read sheets twice, or for ever), nor one entered already.
void AddFolder(const QString& folder, bool recurse, QList<Job>& jobs, TFolderWalk& walk)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0) {
        const QPair<quint64, quint64> id(st.st_dev, st.st_ino);
        if (walk.Entered.contains(id) || walk.Left.contains(id))
            return;
        walk.Entered.insert(id);
    }
    // A folder that cannot be listed may hold sheets: it gets a failed line
    // of its own rather than being passed over in silence.
    if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0) {
        jobs.push_back(Job(folder, 0, "无法读取这个文件夹（没有权限），其中的图像没有读"));
        jobs.back().Unreadable = true;
        return;
    }
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& e : entries) {
        // Hidden entries are the desktop's own (a trash, a thumbnail cache):
        // neither files nor folders of them are sheets.
        if (e.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (e.isDir()) {
            if (recurse && !e.isSymLink())
                AddFolder(prefix + e.fileName(), recurse, jobs, walk);
        } else if (e.isFile() && IsImageName(e.fileName())) {
            // The same file twice in the tree (a link beside it, a hard
            // link) would be one sheet read twice.
            const QString path = prefix + e.fileName();
            struct stat fs;
            if (::stat(QFile::encodeName(path).constData(), &fs) == 0) {
                const QPair<quint64, quint64> id(fs.st_dev, fs.st_ino);
                if (walk.Files.contains(id))
                    continue;
                walk.Files.insert(id);
            }
            AddFile(path, jobs);
        }
    }
}

// A folder stands for its image files, sorted by name; anything else for
// itself. A folder without images is said on `err`: it reads nothing.
void Expand(const QString& given, bool recurse, QList<Job>& jobs, TFolderWalk& walk, std::FILE* err)
{
    const QFileInfo info(given);
    if (!info.isDir()) {
        AddFile(given, jobs);
        return;
    }
    const qsizetype before = jobs.size();
    walk.Entered.clear();
    AddFolder(given, recurse, jobs, walk);
    if (jobs.size() == before)
        Say(err, QStringLiteral("%1: 文件夹里没有图像文件").arg(given));
}

// Record bytes made safe for one field: control bytes as \xHH, the rest as
// GBK text. The escaping is the results database's export's too
// (batch/Fields.h); the text crossing is the window's own.
QString ShownRecord(const std::string& bytes)
{
    return codec::FromAnsi(EscapedRecordBytes(bytes));
}

// RFC 4180 (batch/Fields.h): a field with a comma, a quote, a line break or
// space at either end is quoted, its quotes doubled.
QString CsvText(const QString& s)
{
    return QString::fromStdString(CsvField(s.toStdString()));
}

// A tab or a line break in a field would split the line: such characters,
// and the backslash itself, are written as \xHH, as in the record, so that
// a file name comes back from an earlier output exactly (--skip-done).
QString TsvText(const QString& s)
{
    return QString::fromStdString(TsvField(s.toStdString()));
}

// The field as it was before TsvField.
QString TsvUnescaped(const QString& s)
{
    if (!s.contains(QLatin1Char('\\')))
        return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        bool ok = false;
        if (s[i] == QLatin1Char('\\') && i + 3 < s.size() && s[i + 1] == QLatin1Char('x')) {
            const ushort v = s.mid(i + 2, 2).toUShort(&ok, 16);
            if (ok) {
                out += QChar(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString Joined(const QStringList& fields, bool csv)
{
    QStringList out;
    for (const QString& f : fields)
        out << (csv ? CsvText(f) : TsvText(f));
    return out.join(csv ? QLatin1Char(',') : QLatin1Char('\t'));
}

QString LineOf(const Job& job, const Result& r, bool csv)
{
    return Joined({job.Name(), r.Letter ? codec::FromAnsi(std::string(1, r.Letter)) : QString(), ShownRecord(r.Record),
                      QString::fromLatin1(StatusWord(r.Status)), QString::fromStdString(r.Code), r.Overlay,
                      QString::fromStdString(r.Detail)},
        csv);
}

QString HeaderLine(bool csv)
{
    QStringList names;
    for (const char* name : kReadColumns)
        names << QString::fromLatin1(name);
    return Joined(names, csv);
}

// The bytes of files of several pages, read once for all the pages that
// workers read at the same time (and the latest file kept besides, for the
// worker that comes next): a feeder's stack is not read from disk per page.
class TPagedFiles {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;
    Bytes Get(const QString& path, std::string* why)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (Bytes b = open_[path].lock())
                return b;
        }
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        if (!ReadInputFile(QFile::encodeName(path).toStdString(), MaxImageFileBytes, bytes.get(), why))
            return nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = open_.begin(); it != open_.end();)
            it = it->second.expired() ? open_.erase(it) : std::next(it);
        open_[path] = bytes;
        last_ = bytes;
        return bytes;
    }
    // The file's hash, worked out once for all its pages.
    std::string Hash(const QString& path, const Bytes& bytes)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            const auto it = hashes_.find(path);
            if (it != hashes_.end() && it->second.first.lock() == bytes)
                return it->second.second;
        }
        std::string hash = Sha256Hex(bytes->data(), bytes->size());
        std::lock_guard<std::mutex> hold(lock_);
        hashes_[path] = {bytes, hash};
        return hash;
    }

private:
    std::mutex lock_;
    std::map<QString, std::weak_ptr<const std::vector<unsigned char>>> open_;
    std::map<QString, std::pair<std::weak_ptr<const std::vector<unsigned char>>, std::string>> hashes_;
    Bytes last_;
};

// `keep`: the results database takes the sheet, with its file's hash and
// every cell's level.
Result ReadOne(const Job& job, const GFormFile& file, const GSheetOptions& options, TPagedFiles& paged, bool keep)
{
    Result r;
    if (!job.Refused.empty()) {
        r.Code = ReasonCode(job.Unreadable ? GSheetReason::NoFile : GSheetReason::BadImage);
        r.Detail = job.Refused;
        return r;
    }
    GSheetReading reading;
    {
        GDecoded image;
        if (job.Page > 0) {
            std::string why;
            if (const TPagedFiles::Bytes bytes = paged.Get(job.Given, &why)) {
                image = DecodeImageBytes(*bytes, job.Page, SheetReadingDpi);
                if (keep)
                    r.Hash = paged.Hash(job.Given, bytes);
            } else {
                image.Error = why;
                image.FileRefused = true;
            }
        } else if (keep) {
            // DecodeImageFile's steps, with the bytes hashed between.
            std::vector<unsigned char> bytes;
            if (ReadInputFile(QFile::encodeName(job.Given).toStdString(), MaxImageFileBytes, &bytes, &image.Error)) {
                r.Hash = Sha256Hex(bytes.data(), bytes.size());
                image = DecodeImageBytes(bytes, 0, SheetReadingDpi);
            } else {
                image.FileRefused = true;
            }
        } else {
            image = DecodeImageFile(QFile::encodeName(job.Given).toStdString(), 0, SheetReadingDpi);
        }
        if (image.Grey.empty()) {
            r.Code = ReasonCode(image.FileRefused ? GSheetReason::NoFile : GSheetReason::BadImage);
            r.Detail = image.Error.empty() ? "图像无法使用" : image.Error;
            return r;
        }
        reading = ReadSheet(image.Grey, file, options);
        if (!job.Overlay.isEmpty()) {
            const std::vector<unsigned char> png = gcodec::EncodePng(DrawSheetOverlay(image.Grey, reading));
            const bool encoded = !png.empty();
            const QString why = encoded
                ? WriteNewFile(job.Overlay,
                      QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())))
                : QStringLiteral("无法生成图像");
            if (why.isEmpty()) {
                r.Overlay = job.Overlay;
            } else if (reading.Status != GSheetStatus::Failed) {
                reading.Status = GSheetStatus::Failed;
                reading.Code = GSheetReason::OverlayFailed;
                reading.Doubts.clear();
                reading.Reason = ("无法写出叠加图 " + QFile::encodeName(job.Overlay) + "：").toStdString()
                    + why.section(QLatin1Char('\n'), -1).toStdString();
            }
        }
    } // the pixels go here
    r.Status = reading.Status;
    r.Code = reading.Codes();
    r.Letter = reading.Letter;
    r.Record = reading.Reading.Record;
    r.Detail = reading.Detail();
    if (keep) {
        const std::vector<GForm*>& cards = file.Cards();
        const auto at = std::find(cards.begin(), cards.end(), reading.Card);
        r.FormatIndex = at == cards.end() ? -1 : static_cast<int>(at - cards.begin());
        r.Cells.reserve(reading.Cells.size());
        for (const GCellLevel& c : reading.Cells) {
            GStoredCell cell;
            cell.Column = c.Column;
            cell.Row = c.Row;
            cell.Level = c.Level;
            cell.Marked = c.Marked;
            cell.Doubtful = c.Doubtful;
            r.Cells.push_back(cell);
        }
    }
    return r;
}

// The sheet as the results database keeps it: by its absolute path, as
// the file system names it, so that another folder's run finds it again.
GSheetResult Stored(const Job& job, const Result& r)
{
    GSheetResult s;
    s.Path = QFile::encodeName(QDir::cleanPath(QFileInfo(job.Given).absoluteFilePath())).toStdString();
    s.Page = job.Page;
    s.Hash = r.Hash;
    s.Status = StatusWord(r.Status);
    s.Code = r.Code;
    s.Detail = r.Detail;
    s.Letter = r.Letter;
    s.FormatIndex = r.FormatIndex;
    s.Record = r.Record;
    s.Cells = r.Cells;
    return s;
}

// The overlay's own name: the scan's base name, its page, and a short hash
// of the path as given, so that a/s.jpg and b/s.jpg, read in two parts of a
// split batch into one folder, never meet, and a sheet's overlay is named
// alike in every run: "s-p3-1f2e3d4c.png".
QString OverlayName(const Job& job)
{
    QString base = QFileInfo(job.Given).completeBaseName();
    if (job.Page)
        base += QStringLiteral("-p%1").arg(job.Page);
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(job.Given), QCryptographicHash::Sha1);
    return base + QLatin1Char('-') + QString::fromLatin1(hash.toHex().left(8));
}

// Overlay names: OverlayName with .png; a name taken twice (the same scan
// given twice), or by anything already in the folder (a scan of this run,
// an earlier run's overlay, a link, a pipe), gets -2, -3, ... Nothing in the
// folder is ever replaced. Returns how many overlays took another name than
// their own.
int NameOverlays(QList<Job>& jobs, const QString& dir, QString* example)
{
    QSet<QString> taken;
    int renamed = 0;
    const QDir folder(dir);
    auto occupied = [&](const QString& name) {
        struct stat st;
        return taken.contains(name) || ::lstat(QFile::encodeName(folder.filePath(name)).constData(), &st) == 0;
    };
    for (Job& job : jobs) {
        const QString base = OverlayName(job);
        QString name = base + QStringLiteral(".png");
        if (occupied(name)) {
            for (int n = 2; occupied(name); ++n)
                name = QStringLiteral("%1-%2.png").arg(base).arg(n);
            if (renamed++ == 0)
                *example = name;
        }
        taken.insert(name);
        job.Overlay = folder.filePath(name);
    }
    return renamed;
}

// The sheets named on the command line, folders opened, and "-" read once
// as a list of names, one per line.
bool GatherJobs(const QStringList& scans, bool recurse, const QString& overlayDir, std::FILE* in, std::FILE* err,
    QList<Job>* jobs)
{
    TFolderWalk walk;
    if (!overlayDir.isEmpty())
        if (const auto id = FileId(overlayDir))
            walk.Left.insert(*id);
    bool stdinRead = false;
    for (const QString& given : scans) {
        // Overlays written into a folder that is read would be read as
        // sheets by the next run; one inside it is passed over by the walk.
        const auto givenId = given == QStringLiteral("-") ? std::nullopt : FileId(given);
        if (givenId && walk.Left.contains(*givenId) && QFileInfo(given).isDir()) {
            Say(err, QStringLiteral("%1: 叠加图不能写进要读的文件夹（下一次读会把叠加图当作答题卡）").arg(given));
            return false;
        }
        if (given != QStringLiteral("-")) {
            Expand(given, recurse, *jobs, walk, err);
            continue;
        }
        if (stdinRead)
            continue;
        stdinRead = true;
        // One name per line. A NUL byte is no part of a name: a list made by
        // `find -print0` would be read as its first name alone, so it is
        // refused, as is a line longer than any path.
        std::string line;
        for (int c; (c = std::fgetc(in)) != EOF;) {
            if (c == 0) {
                Say(err, QStringLiteral("文件列表里有 NUL 字节：每行一个文件名（不用 find -print0）"));
                return false;
            }
            if (c != '\n') {
                line += static_cast<char>(c);
                if (line.size() > 16384) {
                    Say(err, QStringLiteral("文件列表里有一行太长，不是文件名"));
                    return false;
                }
                continue;
            }
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                Expand(QFile::decodeName(QByteArray::fromStdString(line)), recurse, *jobs, walk, err);
            line.clear();
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            Expand(QFile::decodeName(QByteArray::fromStdString(line)), recurse, *jobs, walk, err);
    }
    return true;
}

// The blank cards the sheets are read against: --blank for every format it
// shows, else each format's backdrop as the window keeps it beside the
// format file (a backdrop that cannot serve is said once, and its format's
// sheets estimate their print). False, said, when --blank cannot serve.
bool PrepareBlanks(const TReadOptions& options, const GFormFile& file, std::FILE* err,
    std::unique_ptr<GBlankCard>* blank, TBlankCards* backdrops, GSheetOptions* sheetOptions)
{
    sheetOptions->Strict = options.Strict;
    if (options.Blank.isEmpty()) {
        QStringList problems;
        *backdrops = BackdropBlanks(options.Format, file, &problems);
        for (const QString& problem : problems)
            Say(err, problem);
        UseBlanks(*backdrops, sheetOptions);
        return true;
    }
    GDecoded image = DecodeImageFile(QFile::encodeName(options.Blank).toStdString());
    if (image.Grey.empty()) {
        Say(err, QStringLiteral("%1: %2").arg(options.Blank, QString::fromStdString(image.Error)));
        return false;
    }
    *blank = std::make_unique<GBlankCard>(image.Grey, file);
    bool any = false;
    for (GForm* card : file.Cards())
        any = any || (*blank)->Has(card);
    if (!any) {
        Say(err, QStringLiteral("%1: 空白卡无法定位同步块").arg(options.Blank));
        return false;
    }
    sheetOptions->Blank = blank->get();
    return true;
}

// Where the sheets read go besides the lines: the results database, and
// the window's progress, which may stop the batch after any sheet.
struct TKeep {
    GResultsDb* Db = nullptr;
    const std::function<bool(int, int)>* Step = nullptr;
    std::string Why; // why the database could not take a sheet
    bool Stopped = false; // the window asked to stop before the last sheet
};

// A file read again with fewer pages (a PDF scanned anew, a TIFF cut short),
// or once of several pages and now of one: the pages it no longer has must
// not stay in the database as read before, perhaps ok, and go into the
// export as if their paper were there. Each is stored as failed, no-file;
// a correction made on it is kept and flagged as read otherwise.
// Only a file this run read whole says which pages it has: all its pages
// from the first (a run that skipped the pages done before reads only the
// rest), or as one sheet that could be decoded (a file that could not be
// opened this time says nothing of its pages).
bool ForgetLostPages(GResultsDb& db, const std::map<std::string, std::map<int, std::string>>& pagesStored,
    std::string* why)
{
    const std::string unreadable[] = {ReasonCode(GSheetReason::NoFile), ReasonCode(GSheetReason::BadImage)};
    auto readWhole = [&](const std::map<int, std::string>& pages) {
        if (pages.size() == 1 && pages.begin()->first == 0)
            return pages.begin()->second != unreadable[0] && pages.begin()->second != unreadable[1];
        return pages.begin()->first == 1 && pages.rbegin()->first == static_cast<int>(pages.size());
    };
    for (const GSheetSummary& s : db.List()) {
        const auto file = pagesStored.find(s.Path);
        if (file == pagesStored.end() || file->second.count(s.Page) || !readWhole(file->second)
            || s.Code == unreadable[0])
            continue;
        GSheetResult gone;
        gone.Path = s.Path;
        gone.Page = s.Page;
        gone.Status = StatusWord(GSheetStatus::Failed);
        gone.Code = unreadable[0];
        gone.Detail = "这一页已不在文件中";
        if (!db.StoreReading(gone, why))
            return false;
    }
    return true;
}

// Reads every sheet on `jobs` workers and writes each line in the order
// given (to `out`, unless null), as soon as it and every line before it are
// read; stores each in `keep.Db` first; counts each status in `counts` (ok,
// doubtful, failed). False when a line or a sheet could not be written.
bool ReadAll(const QList<Job>& jobs, int jobCount, const GFormFile& file, const GSheetOptions& sheetOptions, bool csv,
    std::FILE* out, std::FILE* err, std::size_t counts[3], TKeep& keep)
{
    // --jobs says how many cores the batch may use: one sheet per worker.
    // OpenCV's own threads would only add to that (with one job they ran
    // beside it and cost more processor time than they saved).
    cv::setNumThreads(1);
    // Every sheet needs buffers of the same few megabytes. Left to glibc's
    // defaults they are mapped and unmapped anew for each sheet and their
    // pages faulted in again; kept in the heap, each worker reuses its own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const bool progress = isatty(fileno(err)) != 0;
    const std::size_t total = static_cast<std::size_t>(jobs.size());
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(
        static_cast<std::size_t>(std::max(1, jobCount)), std::max<std::size_t>(1, total)));
    // Results wait here only until their turn to be written; workers stay
    // within a window ahead of the writer, so memory does not grow with the batch.
    const std::size_t window = 8 * workers;
    std::mutex lock;
    std::condition_variable ready, room;
    std::map<std::size_t, Result> done;
    std::size_t written = 0;
    std::atomic<std::size_t> next{0};
    TPagedFiles paged;
    bool writeFailed = false, stopped = false;
    std::map<std::string, std::map<int, std::string>> pagesStored; // each file's pages read this time, with their codes

    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= total)
                return;
            {
                std::unique_lock<std::mutex> hold(lock);
                room.wait(hold, [&] { return i < written + window || writeFailed || stopped; });
                if (writeFailed || stopped)
                    return;
            }
            Result r = ReadOne(jobs[static_cast<qsizetype>(i)], file, sheetOptions, paged, keep.Db != nullptr);
            {
                std::lock_guard<std::mutex> hold(lock);
                done.emplace(i, std::move(r));
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
        pool.emplace_back(work);

    for (std::size_t i = 0; i < total; ++i) {
        Result r;
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return done.count(i) != 0; });
            r = std::move(done[i]);
            done.erase(i);
            written = i + 1;
        }
        room.notify_all();
        auto stop = [&] {
            {
                std::lock_guard<std::mutex> hold(lock);
                writeFailed = true;
                next = total; // no worker takes another sheet
            }
            room.notify_all();
        };
        // The database first: a sheet it could not take gets no line, and
        // the batch stops as for a line that could not be written.
        if (keep.Db) {
            const GSheetResult stored = Stored(jobs[static_cast<qsizetype>(i)], r);
            if (!keep.Db->StoreReading(stored, &keep.Why)) {
                stop();
                break;
            }
            pagesStored[stored.Path][stored.Page] = stored.Code;
        }
        // A line that did not reach the output (a full disk, a closed pipe)
        // is a sheet lost: the batch stops and says so.
        if (out) {
            const QByteArray line = LineOf(jobs[static_cast<qsizetype>(i)], r, csv).toUtf8() + '\n';
            if (std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out)
                    != static_cast<std::size_t>(line.size())
                || std::fflush(out) != 0) {
                stop();
                break;
            }
        }
        ++counts[static_cast<int>(r.Status)];
        if (progress)
            std::fprintf(err, "\r已读 %zu/%zu 张", i + 1, total);
        if (keep.Step && !(*keep.Step)(static_cast<int>(i + 1), static_cast<int>(total))) {
            // The window asked to stop: what was read stays stored.
            {
                std::lock_guard<std::mutex> hold(lock);
                next = total;
                stopped = true;
            }
            room.notify_all();
            break;
        }
    }
    for (std::thread& t : pool)
        t.join();
    if (progress && total > 0)
        std::fputc('\n', err);
    keep.Stopped = stopped;
    if (keep.Db && !writeFailed && !stopped && !ForgetLostPages(*keep.Db, pagesStored, &keep.Why))
        return false;
    return !writeFailed;
}

// The fields of one CSV record from `text` at `at`, which moves past it;
// quoted fields may hold commas, quotes and line breaks. False at the end,
// and for a last record without its line break (a run cut off mid-line).
bool NextCsvRecord(const QString& text, qsizetype& at, QStringList* fields)
{
    fields->clear();
    QString field;
    bool quoted = false, inQuotes = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else
                inQuotes = false;
        } else if (c == QLatin1Char('"') && !quoted && field.isEmpty()) {
            inQuotes = quoted = true;
        } else if (c == QLatin1Char(',')) {
            *fields << field;
            field.clear();
            quoted = false;
        } else if (c == QLatin1Char('\n')) {
            if (field.endsWith(QLatin1Char('\r')) && !quoted)
                field.chop(1);
            *fields << field;
            at = i + 1;
            return true;
        } else if (c != QLatin1Char('\r') || i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n')) {
            field += c;
        }
    }
    at = text.size();
    return false;
}

// The sheets an earlier output lists (plain or CSV, with a header line or
// without, several runs appended to one another): every sheet with a line
// of its own, read ok, doubtful or failed alike, since each of them was
// read; a line cut off at the end (the run stopped while writing it) does
// not count. False, with why, when the file cannot be read.
bool DoneSheets(const QString& path, QSet<QString>* done, QString* why)
{
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!ReadInputFile(QFile::encodeName(path).toStdString(), 1LL << 30, &bytes, &reason)) {
        *why = QString::fromStdString(reason);
        return false;
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // CSV output starts with a byte-order mark, plain output never does;
    // without the mark (a file saved again by another program) the first
    // line with anything on it tells.
    bool tabs = false;
    if (!text.startsWith(QChar(0xFEFF))) {
        qsizetype from = 0;
        while (from < text.size() && (text[from] == QLatin1Char('\n') || text[from] == QLatin1Char('\r')))
            ++from;
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from);
        tabs = text.mid(from, lineEnd < 0 ? -1 : lineEnd - from).contains(QLatin1Char('\t'));
    }
    text.remove(QChar(0xFEFF));
    const QStringList statuses = {QStringLiteral("ok"), QStringLiteral("doubtful"), QStringLiteral("failed")};
    qsizetype at = 0;
    QStringList fields;
    for (;;) {
        if (tabs) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
            if (end < 0)
                break;
            QString line = text.mid(at, end - at);
            at = end + 1;
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            fields = line.split(QLatin1Char('\t'));
        } else if (!NextCsvRecord(text, at, &fields)) {
            break;
        }
        // The status is the fourth column in every layout --read has written.
        if (fields.size() >= 4 && statuses.contains(fields[3]))
            done->insert(tabs ? TsvUnescaped(fields[0]) : fields[0]);
    }
    return true;
}

// The blank cards of this batch: --blank, or each format's backdrop named
// in the side file (whether it could serve or not), by what the path names.
QMap<QPair<quint64, quint64>, QString> BlankCardFiles(const TReadOptions& options)
{
    QMap<QPair<quint64, quint64>, QString> blanks;
    if (!options.Blank.isEmpty())
        if (const auto id = FileId(options.Blank))
            blanks.insert(*id, QStringLiteral("用 --blank 给出的空白卡"));
    // A backdrop stays a blank card even when --blank stands in for it.
    TBackdropEntries entries;
    QString why;
    if (ReadSideFile(BackdropSideFile(options.Format), &entries, &why) != TSideFile::Read)
        return blanks;
    for (const auto& [key, e] : entries)
        if (const auto id = FileId(e.Image))
            blanks.insert(*id, key == QStringLiteral("common") ? QStringLiteral("公用格式的底图") : QStringLiteral("格式%1的底图").arg(key));
    return blanks;
}

} // namespace

namespace {

enum class OutputEnd { Fresh, Continued, CutLine };

// Where the output stands: a new or empty file, a pipe or a terminal
// (Fresh); or an earlier output appended to, ending in a whole line or in
// the middle of one.
OutputEnd EndOf(std::FILE* out)
{
    const int fd = fileno(out);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return OutputEnd::Fresh;
    const int flags = fcntl(fd, F_GETFL);
    const off_t at = (flags >= 0 && (flags & O_APPEND)) ? st.st_size : lseek(fd, 0, SEEK_CUR);
    if (at <= 0)
        return OutputEnd::Fresh;
    // The output may be open for writing only: its last byte is read
    // through a descriptor of its own.
    char last = '\n';
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    const int r = ::open(self.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (r >= 0) {
        struct stat rs;
        if (fstat(r, &rs) == 0 && rs.st_dev == st.st_dev && rs.st_ino == st.st_ino && pread(r, &last, 1, at - 1) != 1)
            last = '\n';
        ::close(r);
    }
    return last == '\n' ? OutputEnd::Continued : OutputEnd::CutLine;
}

} // namespace

const char* const kReadColumns[7] = {"file", "format", "record", "status", "code", "overlay", "detail"};

int RunRead(const TReadOptions& options)
{
    return RunRead(options, stdin, stdout, stderr);
}

namespace {

// The batch: lines to `out` (none when null), the results database when
// options.Db names one, `step` after each sheet when given.
int RunBatch(const TReadOptions& options, std::FILE* in, std::FILE* out, std::FILE* err,
    const std::function<bool(int, int)>* step)
{
    GFormFile file;
    QString why;
    if (!LoadFormatFile(options.Format, file, why)) {
        Say(err, QStringLiteral("%1: %2").arg(options.Format, why));
        return 2;
    }
    // Every card lays its cell map out now: the workers only look.
    bool anyCard = false;
    for (GForm* card : file.Cards()) {
        card->CellAt(0, 0);
        anyCard = anyCard || (card->Length() > 0 && card->Width() > 0);
    }
    // Without a card to read by, every sheet would fail and count as read
    // for --skip-done: the format file is what is wrong, not the sheets.
    if (!anyCard) {
        Say(err, QStringLiteral("%1: 格式文件里没有可以读卡的格式（没有卡片尺寸 L 命令）").arg(options.Format));
        return 2;
    }

    QSet<QString> done;
    if (!options.SkipDone.isEmpty() && !DoneSheets(options.SkipDone, &done, &why)) {
        Say(err, QStringLiteral("%1: %2（--skip-done）").arg(options.SkipDone, why));
        return 2;
    }

    // The results database, with the format file the batch is read by: its
    // path and the hash of its bytes (the format file itself is only read).
    TKeep keep;
    std::unique_ptr<GResultsDb> db;
    std::string formatPath, formatHash; // the batch's format file, when there is a database
    QSet<QPair<quint64, quint64>> dbFiles; // the database and its logs, never sheets
    if (!options.Db.isEmpty()) {
        if (const QString clash = DatabaseClash(options.Db, options.Format); !clash.isEmpty()) {
            Say(err, clash);
            return 2;
        }
        std::string reason;
        db = GResultsDb::Open(QFile::encodeName(options.Db).toStdString(), &reason);
        if (!db) {
            Say(err, QString::fromStdString(reason));
            return 2;
        }
        std::vector<unsigned char> formatBytes;
        if (!ReadInputFile(QFile::encodeName(options.Format).toStdString(), 1LL << 30, &formatBytes, &reason)) {
            Say(err, QStringLiteral("%1: %2").arg(options.Format, QString::fromStdString(reason)));
            return 2;
        }
        formatPath = QFile::encodeName(QDir::cleanPath(QFileInfo(options.Format).absoluteFilePath())).toStdString();
        formatHash = Sha256Hex(formatBytes.data(), formatBytes.size());
        // A batch is one format file: another one's cards would be looked up
        // by the places of the first one's, and every grid and record shown
        // for the sheets read before would be wrong.
        const std::string known = db->FormatPath();
        if (!known.empty() && known != formatPath) {
            Say(err, QStringLiteral("%1: 这个结果库属于格式文件 %2，不能按另一个格式文件 %3 读入")
                         .arg(options.Db, QFile::decodeName(QByteArray::fromStdString(known)), options.Format));
            return 2;
        }
        // The format's hash says what the sheets were read against: it is
        // stored once the batch has been read to its end, so that a reading
        // stopped halfway still shows the window that the format changed.
        if (known.empty() && !db->SetFormat(formatPath, formatHash, &reason)) {
            Say(err, QStringLiteral("%1: %2").arg(options.Db, QString::fromStdString(reason)));
            return 2;
        }
        keep.Db = db.get();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (const auto id = FileId(options.Db + QLatin1String(suffix)))
                dbFiles.insert(*id);
    }
    keep.Step = step;

    std::unique_ptr<GBlankCard> blank;
    TBlankCards backdrops;
    GSheetOptions sheetOptions;
    if (!PrepareBlanks(options, file, err, &blank, &backdrops, &sheetOptions))
        return 2;

    QList<Job> jobs;
    if (!GatherJobs(options.Scans, options.Recurse, options.OverlayDir, in, err, &jobs))
        return 2;
    if (jobs.isEmpty()) {
        Say(err, QStringLiteral("没有找到图像文件（可读 .png、.jpg、.jpeg、.tif、.tiff、.bmp、.pdf）"));
        return 2;
    }

    // A format's blank card is what the sheets are read against, never a
    // sheet itself, however it is named; a sheet an earlier run has a line
    // for is not read again.
    const QMap<QPair<quint64, quint64>, QString> blankFiles = BlankCardFiles(options);
    std::size_t skippedBlank = 0, skippedDone = 0;
    QList<Job> toRead;
    std::size_t skippedDb = 0;
    for (const Job& job : jobs) {
        // `scans/*` with the database among the scans: the database (and
        // the log beside it while a window has it open) is no sheet.
        if (!dbFiles.isEmpty()) {
            const auto id = FileId(job.Given);
            if (id && dbFiles.contains(*id)) {
                if (job.Page <= 1)
                    Say(err, QStringLiteral("%1: 是结果库（或它的日志文件），不作为答题卡读").arg(job.Given));
                ++skippedDb;
                continue;
            }
        }
        if (!blankFiles.isEmpty()) {
            const auto id = FileId(job.Given);
            if (id && blankFiles.contains(*id)) {
                if (job.Page <= 1)
                    Say(err, QStringLiteral("%1: 是%2，不作为答题卡读").arg(job.Given, blankFiles.value(*id)));
                ++skippedBlank;
                continue;
            }
        }
        if (done.contains(job.Name())) {
            ++skippedDone;
            continue;
        }
        toRead.push_back(job);
    }

    if (!options.OverlayDir.isEmpty() && !toRead.isEmpty()) {
        if (!QDir().mkpath(options.OverlayDir) || !QFileInfo(options.OverlayDir).isWritable()) {
            Say(err, QStringLiteral("%1: 无法写入叠加图文件夹").arg(options.OverlayDir));
            return 2;
        }
        QString example;
        if (const int renamed = NameOverlays(toRead, options.OverlayDir, &example))
            Say(err, QStringLiteral("%1: 已有同名文件，%2 张叠加图另起了名字（如 %3），已有的文件不会改动")
                         .arg(options.OverlayDir)
                         .arg(renamed)
                         .arg(example));
    }

    // Appended to an earlier output (`>> results.tsv`), a run continues it:
    // no second byte-order mark or header in mid-file, and a line the last
    // run was cut off in is ended first, so that the next line is whole.
    QByteArray head;
    const OutputEnd end = out ? EndOf(out) : OutputEnd::Continued;
    if (end == OutputEnd::CutLine)
        head += '\n';
    if (end == OutputEnd::Fresh) {
        // A spreadsheet on a Chinese Windows takes CSV without a byte-order mark for GBK.
        if (options.Csv)
            head += "\xEF\xBB\xBF";
        if (options.Header)
            head += HeaderLine(options.Csv).toUtf8() + '\n';
    }
    if (out
        && ((!head.isEmpty() && std::fwrite(head.constData(), 1, static_cast<std::size_t>(head.size()), out)
                != static_cast<std::size_t>(head.size()))
            || std::fflush(out) != 0)) {
        Say(err, QStringLiteral("无法写出结果（磁盘满了，或者输出已关闭）"));
        return 2;
    }
    std::size_t counts[3] = {0, 0, 0};
    const bool readAll = ReadAll(toRead, options.Jobs, file, sheetOptions, options.Csv, out, err, counts, keep);
    if (readAll && keep.Db && !keep.Stopped && !keep.Db->SetFormat(formatPath, formatHash, &keep.Why)) {
        Say(err, QStringLiteral("%1: %2").arg(options.Db, QString::fromStdString(keep.Why)));
        return 2;
    }
    if (!readAll) {
        if (!keep.Why.empty())
            Say(err, QStringLiteral("%1: 无法写入结果库（%2）：存入了 %3 张，其余的答题卡没有读")
                         .arg(options.Db, QString::fromStdString(keep.Why))
                         .arg(counts[0] + counts[1] + counts[2]));
        else
            Say(err, QStringLiteral("无法写出结果（磁盘满了，或者输出已关闭）：写出了 %1 行，其余的答题卡没有读")
                         .arg(counts[0] + counts[1] + counts[2]));
        return 2;
    }

    QString summary = QStringLiteral("读了 %1 张：ok %2，doubtful %3，failed %4")
                          .arg(counts[0] + counts[1] + counts[2])
                          .arg(counts[0])
                          .arg(counts[1])
                          .arg(counts[2]);
    if (skippedDone || skippedBlank || skippedDb) {
        QStringList parts;
        if (skippedDone)
            parts << QStringLiteral("%1 张已在 %2 中").arg(skippedDone).arg(options.SkipDone);
        if (skippedBlank)
            parts << QStringLiteral("%1 张是空白卡").arg(skippedBlank);
        if (skippedDb)
            parts << QStringLiteral("%1 个是结果库的文件").arg(skippedDb);
        summary += QStringLiteral("；跳过 %1 张（%2）").arg(skippedDone + skippedBlank + skippedDb).arg(parts.join(QStringLiteral("，")));
    }
    Say(err, summary);
    return counts[1] + counts[2] > 0 ? 1 : 0;
}

} // namespace

int RunRead(const TReadOptions& options, std::FILE* in, std::FILE* out, std::FILE* err)
{
    return RunBatch(options, in, out, err, nullptr);
}

namespace {

// A name as the file system resolves it: the folder's links and ".." gone,
// the last part as given (it may not exist yet).
QString ResolvedName(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

QString DatabaseClash(const QString& dbPath, const QString& format)
{
    // The database is made where it is named: over a side file not yet
    // written, the editor would next find a database where it keeps the
    // blank card's name.
    const QString db = ResolvedName(dbPath);
    if (db == ResolvedName(format))
        return QStringLiteral("%1: 是格式文件本身，不能用作结果库").arg(dbPath);
    if (db == ResolvedName(BackdropSideFile(format)))
        return QStringLiteral("%1: 是格式文件的附属文件（底图设置），不能用作结果库").arg(dbPath);
    return QString();
}

int ReadIntoResults(const TReadOptions& options, const QString& dbPath,
    const std::function<bool(int done, int total)>& step, QString* error)
{
    TReadOptions o = options;
    o.Db = dbPath;
    // What the batch would say on stderr is kept; its last line is the
    // reason when nothing could be done. No list comes from stdin here.
    char* said = nullptr;
    std::size_t saidSize = 0;
    std::FILE* err = open_memstream(&said, &saidSize);
    std::FILE* in = std::fopen("/dev/null", "r");
    int code = 2;
    if (err && in)
        code = RunBatch(o, in, nullptr, err, step ? &step : nullptr);
    if (in)
        std::fclose(in);
    if (err)
        std::fclose(err);
    const QString text = QString::fromUtf8(said, static_cast<qsizetype>(saidSize));
    std::free(said);
    if (code == 2 && error) {
        QString last = err && in ? text.trimmed().section(QLatin1Char('\n'), -1) : QStringLiteral("内存不足");
        if (last.startsWith(QStringLiteral("velquor: ")))
            last = last.mid(9);
        *error = last;
    }
    return code;
}
