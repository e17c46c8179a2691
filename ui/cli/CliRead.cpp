// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cli/CliRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ui/backdrop/Backdrop.h"
#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "model/Formfile.h"
#include "scan/Codecs.h"
#include "scan/Image.h"
#include "scan/Sheet.h"

namespace {

// One sheet to read: the name as the user gave it and where its overlay goes.
struct Job {
    QString Given;
    QString Overlay;
};

// What a worker hands back: a handful of bytes, never pixels.
struct Result {
    GSheetStatus Status = GSheetStatus::Failed;
    char Letter = 0;
    std::string Record; // the reader's bytes (GBK)
    std::string Detail; // UTF-8
};

bool IsImageName(const QString& name)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp")};
    return suffixes.contains(QFileInfo(name).suffix().toLower());
}

void Say(std::FILE* err, const QString& line)
{
    std::fprintf(err, "velquor: %s\n", line.toUtf8().constData());
}

// A folder stands for its image files, sorted by name; anything else for
// itself. A folder without images is said on `err`: it reads nothing.
void Expand(const QString& given, QList<Job>& jobs, std::FILE* err)
{
    const QFileInfo info(given);
    if (!info.isDir()) {
        jobs.push_back({given, {}});
        return;
    }
    QDir dir(given);
    const QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
    QString prefix = given;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    const qsizetype before = jobs.size();
    for (const QString& name : names)
        if (IsImageName(name))
            jobs.push_back({prefix + name, {}});
    if (jobs.size() == before)
        Say(err, QStringLiteral("%1: 文件夹里没有图像文件").arg(given));
}

// Record bytes made safe for one field: control bytes as \xHH, the rest as
// GBK text.
QString ShownRecord(const std::string& bytes)
{
    std::string clean;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            clean += buf;
        } else {
            clean += static_cast<char>(c);
        }
    }
    return codec::FromAnsi(clean);
}

QString CsvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString TsvField(QString s)
{
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

QString LineOf(const Job& job, const Result& r, bool csv)
{
    const QStringList fields = {job.Given, r.Letter ? codec::FromAnsi(std::string(1, r.Letter)) : QString(),
        ShownRecord(r.Record), QString::fromLatin1(StatusWord(r.Status)), QString::fromStdString(r.Detail)};
    QStringList out;
    for (const QString& f : fields)
        out << (csv ? CsvField(f) : TsvField(f));
    return out.join(csv ? QLatin1Char(',') : QLatin1Char('\t'));
}

Result ReadOne(const Job& job, const GFormFile& file, const GSheetOptions& options)
{
    Result r;
    const std::string path = QFile::encodeName(job.Given).toStdString();
    GSheetReading reading;
    {
        GDecoded image = DecodeImageFile(path);
        if (image.Grey.empty()) {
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
            if (!why.isEmpty() && reading.Status != GSheetStatus::Failed) {
                reading.Status = GSheetStatus::Failed;
                reading.Reason = ("无法写出叠加图 " + QFile::encodeName(job.Overlay) + "：").toStdString()
                    + why.section(QLatin1Char('\n'), -1).toStdString();
            }
        }
    } // the pixels go here
    r.Status = reading.Status;
    r.Letter = reading.Letter;
    r.Record = reading.Reading.Record;
    r.Detail = reading.Detail();
    return r;
}

// Overlay names: the scan's base name with .png; a name taken twice, or by
// anything already in the folder (a scan of this run, an earlier overlay, a
// link, a pipe), gets -2, -3, ... Nothing in the folder is ever replaced.
// Returns how many overlays took another name than the scan's own.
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
        const QString base = QFileInfo(job.Given).completeBaseName();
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
QList<Job> GatherJobs(const QStringList& scans, std::FILE* in, std::FILE* err)
{
    QList<Job> jobs;
    bool stdinRead = false;
    for (const QString& given : scans) {
        if (given != QStringLiteral("-")) {
            Expand(given, jobs, err);
            continue;
        }
        if (stdinRead)
            continue;
        stdinRead = true;
        char buf[4096];
        std::string line;
        while (std::fgets(buf, sizeof buf, in)) {
            line += buf;
            if (line.empty() || line.back() != '\n')
                continue;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (!line.empty())
                Expand(QFile::decodeName(QByteArray::fromStdString(line)), jobs, err);
            line.clear();
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            Expand(QFile::decodeName(QByteArray::fromStdString(line)), jobs, err);
    }
    return jobs;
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

// Reads every sheet on `jobs` workers and writes each line in the order
// given, as soon as it and every line before it are read. True when every
// sheet read ok.
bool ReadAll(const QList<Job>& jobs, int jobCount, const GFormFile& file, const GSheetOptions& sheetOptions, bool csv,
    std::FILE* out, std::FILE* err)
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

    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= total)
                return;
            {
                std::unique_lock<std::mutex> hold(lock);
                room.wait(hold, [&] { return i < written + window; });
            }
            Result r = ReadOne(jobs[static_cast<qsizetype>(i)], file, sheetOptions);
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

    bool allOk = true;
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
        allOk = allOk && r.Status == GSheetStatus::Ok;
        const QByteArray line = LineOf(jobs[static_cast<qsizetype>(i)], r, csv).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
        std::fputc('\n', out);
        std::fflush(out);
        if (progress)
            std::fprintf(err, "\r已读 %zu/%zu 张", i + 1, total);
    }
    for (std::thread& t : pool)
        t.join();
    if (progress && total > 0)
        std::fputc('\n', err);
    return allOk;
}

} // namespace

int RunRead(const TReadOptions& options)
{
    return RunRead(options, stdin, stdout, stderr);
}

int RunRead(const TReadOptions& options, std::FILE* in, std::FILE* out, std::FILE* err)
{
    GFormFile file;
    QString why;
    if (!LoadFormatFile(options.Format, file, why)) {
        Say(err, QStringLiteral("%1: %2").arg(options.Format, why));
        return 2;
    }
    // Every card lays its cell map out now: the workers only look.
    for (GForm* card : file.Cards())
        card->CellAt(0, 0);

    QList<Job> jobs = GatherJobs(options.Scans, in, err);
    if (jobs.isEmpty()) {
        Say(err, QStringLiteral("没有找到图像文件（可读 .png、.jpg、.jpeg、.tif、.tiff、.bmp）"));
        return 2;
    }

    if (!options.OverlayDir.isEmpty()) {
        if (!QDir().mkpath(options.OverlayDir) || !QFileInfo(options.OverlayDir).isWritable()) {
            Say(err, QStringLiteral("%1: 无法写入叠加图文件夹").arg(options.OverlayDir));
            return 2;
        }
        QString example;
        if (const int renamed = NameOverlays(jobs, options.OverlayDir, &example))
            Say(err, QStringLiteral("%1: 已有同名文件，%2 张叠加图另起了名字（如 %3），已有的文件不会改动")
                         .arg(options.OverlayDir)
                         .arg(renamed)
                         .arg(example));
    }

    std::unique_ptr<GBlankCard> blank;
    TBlankCards backdrops;
    GSheetOptions sheetOptions;
    if (!PrepareBlanks(options, file, err, &blank, &backdrops, &sheetOptions))
        return 2;
    return ReadAll(jobs, options.Jobs, file, sheetOptions, options.Csv, out, err) ? 0 : 1;
}
