// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// `velquor --read … --db FILE` through RunRead, and the window's
// ReadIntoResults: the sheets stored as the lines say them, corrections
// kept across runs, a database that cannot be used stopping the batch.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "batch/Fields.h"
#include "batch/Results.h"
#include "ui/cli/CliRead.h"
#include "ui/document/Codec.h"

namespace {

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

std::string Std(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The example format, its side file and its scans, copied where a test may
// change them.
class ReadIntoDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString examples = QStringLiteral(VELQUOR_EXAMPLES);
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("scans")));
        for (const char* name : {"sample.fom", "sample.fom.velquor.json", "scans/blank-a.jpg", "scans/sheet-001.jpg",
                 "scans/sheet-002.jpg", "scans/sheet-003.jpg"})
            ASSERT_TRUE(QFile::copy(examples + QLatin1Char('/') + QLatin1String(name), Path(name))) << name;
        options_.Format = Path("sample.fom");
        options_.Scans = QStringList{Path("scans/sheet-001.jpg"), Path("scans/sheet-002.jpg"),
            Path("scans/sheet-003.jpg"), Path("scans/missing.jpg")};
        options_.Db = Path("results.vqr");
    }

    QString Path(const char* name) const
    {
        return name[0] == '/' ? QString::fromUtf8(name) : dir_.filePath(QString::fromUtf8(name));
    }

    // RunRead's exit code, stdout and stderr.
    int Run(const TReadOptions& options, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int code = RunRead(options, stdin, o, e);
        for (auto [file, into] : {std::pair(o, out), std::pair(e, err)}) {
            std::rewind(file);
            QByteArray text;
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
                text.append(buf, static_cast<qsizetype>(n));
            std::fclose(file);
            if (into)
                *into = text;
        }
        return code;
    }

    std::unique_ptr<GResultsDb> Db()
    {
        std::string why;
        auto db = GResultsDb::Open(Std(options_.Db), &why);
        EXPECT_TRUE(db) << why;
        return db;
    }

    GSheetRow Row(GResultsDb& db, const char* name)
    {
        GSheetRow row;
        const std::string path = Std(QDir::cleanPath(Path(name)));
        for (const GSheetSummary& s : db.List()) {
            if (s.Path == path) {
                EXPECT_TRUE(db.Get(s.Id, &row));
            }
        }
        EXPECT_EQ(row.Path, path);
        return row;
    }

    QTemporaryDir dir_;
    TReadOptions options_;
};

TEST_F(ReadIntoDb, StoresWhatTheLinesSayAndLeavesTheFormatAlone)
{
    TReadOptions plain = options_;
    plain.Db.clear();
    QByteArray without, with, err;
    ASSERT_EQ(Run(plain, &without), 1);
    const QByteArray fom = Bytes(Path("sample.fom")), side = Bytes(Path("sample.fom.velquor.json"));
    const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    ASSERT_EQ(Run(options_, &with, &err), 1) << err.constData();
    EXPECT_EQ(with, without); // stdout as ever
    EXPECT_EQ(Bytes(Path("sample.fom")), fom);
    EXPECT_EQ(Bytes(Path("sample.fom.velquor.json")), side);
    QStringList after = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("results.vqr"));
    after.removeAll(QStringLiteral("results.vqr-wal"));
    after.removeAll(QStringLiteral("results.vqr-shm"));
    EXPECT_EQ(after, before);

    auto db = Db();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->FormatPath(), Std(Path("sample.fom")));
    EXPECT_EQ(db->FormatHash(), Sha256Hex(fom.constData(), static_cast<std::size_t>(fom.size())));
    ASSERT_EQ(db->Count().Total, 4);
    // Each line against its row.
    const QList<QByteArray> lines = with.split('\n');
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        ASSERT_GE(f.size(), 7);
        SCOPED_TRACE(f[0].constData());
        const GSheetRow row = Row(*db, f[0].constData());
        EXPECT_EQ(QByteArray(1, row.Letter).replace('\0', ""), f[1]);
        EXPECT_EQ(row.Record, f[2].toStdString());
        EXPECT_EQ(row.Status, f[3].toStdString());
        EXPECT_EQ(row.Code, f[4].toStdString());
        EXPECT_EQ(row.Detail, f[6].toStdString());
        if (row.Status == "ok") {
            const QByteArray image = Bytes(QString::fromUtf8(f[0]));
            EXPECT_EQ(row.Hash, Sha256Hex(image.constData(), static_cast<std::size_t>(image.size())));
            // Its place in the file's cards: the common format first, then
            // A; sheet 2 is format B (reported as A).
            EXPECT_EQ(row.FormatIndex, f[0].contains("002") ? 2 : 1);
            EXPECT_GT(row.Cells.size(), 20u);
            int marked = 0;
            for (const GStoredCell& c : row.Cells)
                marked += c.Marked;
            EXPECT_GT(marked, 5);
        } else {
            EXPECT_TRUE(row.Hash.empty());
            EXPECT_TRUE(row.Cells.empty());
            EXPECT_EQ(row.FormatIndex, -1);
        }
    }
}

TEST_F(ReadIntoDb, ASecondRunKeepsCorrectionsAndFlagsWhatReadsOtherwise)
{
    ASSERT_EQ(Run(options_), 1);
    {
        auto db = Db();
        std::string why;
        const GSheetRow one = Row(*db, "scans/sheet-001.jpg"), two = Row(*db, "scans/sheet-002.jpg"),
                        three = Row(*db, "scans/sheet-003.jpg");
        ASSERT_EQ(db->SaveCorrection(one.Id, one.Revision, {{1, 2}}, "corrected by hand", {{1, 2}}, false, nullptr, &why),
            GResultsDb::Save::Done);
        ASSERT_EQ(db->Accept(two.Id, two.Revision, false, nullptr, &why), GResultsDb::Save::Done);
        ASSERT_EQ(db->Accept(three.Id, three.Revision, false, nullptr, &why), GResultsDb::Save::Done);
    }
    // The same run again: nothing read otherwise, nothing flagged.
    ASSERT_EQ(Run(options_), 1);
    {
        auto db = Db();
        EXPECT_EQ(Row(*db, "scans/sheet-001.jpg").FinalRecord(), "corrected by hand");
        for (const GSheetSummary& s : db->List())
            EXPECT_FALSE(s.ReadingChanged) << s.Path;
        EXPECT_EQ(db->Count().Total, 4);
    }
    // Format A loses its last block: its sheets read otherwise, format B's not.
    QByteArray fom = Bytes(Path("sample.fom"));
    ASSERT_TRUE(fom.contains("\"F 010 20 D s 03 03 R/\"\r\n"));
    fom.replace("\"F 010 20 D s 03 03 R/\"\r\n", "");
    QFile f(Path("sample.fom"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(fom), fom.size());
    f.close();
    ASSERT_EQ(Run(options_), 1);
    auto db = Db();
    const GSheetRow one = Row(*db, "scans/sheet-001.jpg"), two = Row(*db, "scans/sheet-002.jpg"),
                    three = Row(*db, "scans/sheet-003.jpg"), missing = Row(*db, "scans/missing.jpg");
    EXPECT_EQ(one.Review, GReview::Corrected);
    EXPECT_EQ(one.FinalRecord(), "corrected by hand");
    EXPECT_EQ(one.CorrectedMarks, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_TRUE(one.ReadingChanged);
    EXPECT_EQ(two.Review, GReview::Accepted);
    EXPECT_FALSE(two.ReadingChanged);
    EXPECT_EQ(three.Review, GReview::Accepted);
    EXPECT_TRUE(three.ReadingChanged);
    EXPECT_FALSE(missing.ReadingChanged);
    EXPECT_EQ(db->FormatHash(), Sha256Hex(fom.constData(), static_cast<std::size_t>(fom.size())));
}

TEST_F(ReadIntoDb, ADatabaseThatCannotBeUsedStopsTheBatch)
{
    // Not a database at all, and a folder: nothing is read, nothing written.
    QFile text(Path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("exam notes, not a database, long enough to be taken for one\n");
    text.close();
    for (const char* name : {"notes.txt", "scans"}) {
        SCOPED_TRACE(name);
        TReadOptions o = options_;
        o.Db = Path(name);
        QByteArray out, err;
        EXPECT_EQ(Run(o, &out, &err), 2);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(err.contains(QFile::encodeName(Path(name)))) << err.constData();
    }
    // A database that refuses the second sheet (as a full disk would): the
    // batch stops there, as for a line that cannot be written.
    ASSERT_EQ(Run(options_), 1);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(Std(options_.Db).c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                  "DELETE FROM sheet; CREATE TRIGGER full BEFORE INSERT ON sheet WHEN instr(new.path, CAST('sheet-002' AS BLOB)) > 0 "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    QByteArray out, err;
    EXPECT_EQ(Run(options_, &out, &err), 2);
    EXPECT_EQ(out.count('\n'), 1) << out.constData(); // sheet 1's line only
    EXPECT_TRUE(err.contains("disk full")) << err.constData();
    EXPECT_TRUE(err.contains("存入了 1 张")) << err.constData();
    EXPECT_EQ(Db()->Count().Total, 1);
}

// The batch's own files in the wrong place: a database named over the
// format's side file (not written yet) or the format itself, however
// spelled, is refused before anything is made; the database among the scans
// (`scans/*` with the database in that folder, a window keeping its log
// open) is passed over, never a failed sheet of its own.
TEST_F(ReadIntoDb, TheBatchsOwnFilesAreNeitherDatabaseNorSheets)
{
    ASSERT_TRUE(QFile::copy(Path("sample.fom"), Path("plain.fom"))); // no side file yet
    ASSERT_EQ(::symlink(Std(dir_.path()).c_str(), Std(Path("via")).c_str()), 0);
    const struct {
        const char* format;
        const char* db;
    } refused[] = {
        {"plain.fom", "plain.fom.velquor.json"},
        {"plain.fom", "via/plain.fom.velquor.json"},
        {"plain.fom", "scans/../plain.fom"},
        {"sample.fom", "via/sample.fom.velquor.json"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.db);
        const QByteArray fom = Bytes(Path(c.format)), side = Bytes(Path(c.format) + ".velquor.json");
        TReadOptions o = options_;
        o.Format = Path(c.format);
        o.Db = Path(c.db);
        QByteArray out, err;
        EXPECT_EQ(Run(o, &out, &err), 2);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(err.contains("不能用作结果库")) << err.constData();
        EXPECT_EQ(Bytes(Path(c.format)), fom);
        EXPECT_EQ(Bytes(Path(c.format) + ".velquor.json"), side);
    }
    EXPECT_FALSE(QFileInfo::exists(Path("plain.fom.velquor.json")));

    // The database in the scans' folder, given with them.
    TReadOptions o = options_;
    o.Db = Path("scans/results.vqr");
    ASSERT_EQ(Run(o), 1);
    auto window = GResultsDb::Open(Std(o.Db), nullptr); // keeps the log files there
    ASSERT_TRUE(window);
    ASSERT_TRUE(QFileInfo::exists(o.Db + "-wal"));
    o.Scans << o.Db << o.Db + "-wal" << o.Db + "-shm";
    QByteArray out, err;
    EXPECT_EQ(Run(o, &out, &err), 1);
    EXPECT_EQ(out.count('\n'), 4) << out.constData();
    EXPECT_FALSE(out.contains("results.vqr")) << out.constData();
    EXPECT_TRUE(err.contains("是结果库")) << err.constData();
    EXPECT_EQ(window->Count().Total, 4);
    for (const GSheetSummary& s : window->List())
        EXPECT_EQ(s.Path.find("results.vqr"), std::string::npos) << s.Path;
}

TEST_F(ReadIntoDb, TheWindowReadsIntoADatabaseOnAThreadOfItsOwn)
{
    TReadOptions o = options_;
    o.Db.clear(); // the path is ReadIntoResults' own argument
    std::vector<std::pair<int, int>> steps;
    int code = -1;
    QString error;
    std::thread worker([&] {
        code = ReadIntoResults(o, options_.Db, [&](int done, int total) {
            steps.emplace_back(done, total);
            return done < 2; // stop after the second sheet
        }, &error);
    });
    worker.join();
    EXPECT_EQ(code, 0) << error.toStdString(); // the two read were ok
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}}));
    EXPECT_EQ(Db()->Count().Total, 2);

    // To the end, no progress asked for.
    EXPECT_EQ(ReadIntoResults(o, options_.Db, {}, &error), 1);
    EXPECT_EQ(Db()->Count().Total, 4);

    // Nothing can be done: the reason comes back in Chinese.
    EXPECT_EQ(ReadIntoResults(o, Path("scans"), {}, &error), 2);
    EXPECT_TRUE(error.contains(QStringLiteral("文件夹"))) << error.toStdString();
    o.Format = Path("no-such.fom");
    EXPECT_EQ(ReadIntoResults(o, options_.Db, {}, &error), 2);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.startsWith(QStringLiteral("velquor:")));
}

// The batch an exam office works through: read, three sheets corrected, the
// program killed in the middle of the fourth correction. Reopened, the three
// are there whole, the fourth is absent, and reading the batch again carries
// on without losing any of them.
TEST_F(ReadIntoDb, KilledInTheFourthCorrectionKeepsTheThreeBefore)
{
    // Four readable sheets: a copy of the first under another name.
    ASSERT_TRUE(QFile::copy(Path("scans/sheet-001.jpg"), Path("scans/sheet-004.jpg")));
    options_.Scans = QStringList{Path("scans")};
    const std::vector<const char*> names{"scans/sheet-001.jpg", "scans/sheet-002.jpg", "scans/sheet-003.jpg",
        "scans/sheet-004.jpg"};
    const std::string dbPath = Std(options_.Db);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        QString error;
        if (ReadIntoResults(options_, options_.Db, [](int, int) { return true; }, &error) == 2)
            _exit(3);
        std::string why;
        auto db = GResultsDb::Open(dbPath, &why);
        if (!db)
            _exit(4);
        for (int i = 0; i < 4; ++i) {
            GSheetRow row;
            const std::string path = Std(QDir::cleanPath(Path(names[static_cast<std::size_t>(i)])));
            for (const GSheetSummary& s : db->List())
                if (s.Path == path)
                    db->Get(s.Id, &row);
            if (row.Id == 0 || row.Cells.empty())
                _exit(5);
            if (i == 3)
                db->SetInsideSaveHook([&] {
                    // Written, not committed: the parent kills us here.
                    (void)!write(fds[1], "s", 1);
                    for (;;)
                        pause();
                });
            const GStoredCell& cell = row.Cells.front();
            std::vector<std::pair<int, int>> marks;
            for (const GStoredCell& c : row.Cells)
                if (c.Marked != (&c == &cell))
                    marks.emplace_back(c.Column, c.Row);
            if (db->SaveCorrection(row.Id, row.Revision, marks, "hand " + std::to_string(i), {{cell.Column, cell.Row}},
                    false, nullptr, &why)
                != GResultsDb::Save::Done)
                _exit(6);
        }
        _exit(7); // the fourth save returned: the kill never came
    }
    close(fds[1]);
    char said = 0;
    const bool reached = read(fds[0], &said, 1) == 1 && said == 's';
    if (reached)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(reached) << "the child ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto check = [&](GResultsDb& db) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
            const GSheetRow row = Row(db, names[static_cast<std::size_t>(i)]);
            if (i < 3) {
                EXPECT_EQ(row.Review, GReview::Corrected);
                EXPECT_EQ(row.FinalRecord(), "hand " + std::to_string(i));
                EXPECT_EQ(row.ChangedCells.size(), 1u);
                EXPECT_FALSE(row.ReviewedBy.empty());
            } else {
                EXPECT_EQ(row.Review, GReview::None);
                EXPECT_TRUE(row.CorrectedRecord.empty());
                EXPECT_TRUE(row.ChangedCells.empty());
            }
        }
    };
    {
        auto db = Db();
        ASSERT_TRUE(db);
        check(*db);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    // Reading the batch again after the crash keeps the work done.
    QString error;
    ASSERT_NE(ReadIntoResults(options_, options_.Db, [](int, int) { return true; }, &error), 2) << error.toStdString();
    auto db = Db();
    check(*db);
}


// A sheet feeder's TIFF read again with fewer pages: the pages it no longer
// has do not stay in the database as read before (ok, and exported as
// records of paper that is not there); each becomes failed, no-file, and a
// correction made on one is kept but flagged.
TEST_F(ReadIntoDb, PagesNoLongerInTheFileAreNotLeftAsRead)
{
    std::vector<cv::Mat> pages;
    for (const char* name : {"scans/sheet-001.jpg", "scans/sheet-002.jpg", "scans/sheet-003.jpg"})
        pages.push_back(cv::imread(Std(Path(name)), cv::IMREAD_GRAYSCALE));
    const QString feed = Path("scans/feed.tif");
    ASSERT_TRUE(cv::imwritemulti(Std(feed), pages));
    options_.Scans = QStringList{feed};
    auto rowOf = [&](GResultsDb& db, int page) {
        const std::string path = Std(QDir::cleanPath(feed));
        for (const GSheetSummary& s : db.List())
            if (s.Path == path && s.Page == page) {
                GSheetRow row;
                db.Get(s.Id, &row);
                return row;
            }
        return GSheetRow();
    };
    ASSERT_NE(Run(options_), 2);
    {
        auto db = Db();
        ASSERT_EQ(db->Count().Total, 3);
        GSheetRow second = rowOf(*db, 2);
        ASSERT_EQ(second.Status, "ok");
        std::string why;
        ASSERT_EQ(db->SaveCorrection(second.Id, second.Revision, {}, "by hand", {}, false, nullptr, &why),
            GResultsDb::Save::Done);
    }
    // Two pages now: the third is gone.
    ASSERT_TRUE(cv::imwritemulti(Std(feed), std::vector<cv::Mat>{pages[0], pages[1]}));
    ASSERT_NE(Run(options_), 2);
    {
        auto db = Db();
        EXPECT_EQ(rowOf(*db, 1).Status, "ok");
        const GSheetRow third = rowOf(*db, 3);
        EXPECT_EQ(third.Status, "failed");
        EXPECT_EQ(third.Code, "no-file");
        EXPECT_TRUE(third.Record.empty());
    }
    // One page: the file is one sheet now, and both numbered pages are gone;
    // the correction on page 2 stays, flagged.
    ASSERT_TRUE(cv::imwrite(Std(feed), pages[0]));
    ASSERT_NE(Run(options_), 2);
    auto db = Db();
    EXPECT_EQ(rowOf(*db, 0).Status, "ok");
    for (int page : {1, 3})
        EXPECT_EQ(rowOf(*db, page).Code, "no-file") << page;
    const GSheetRow second = rowOf(*db, 2);
    EXPECT_EQ(second.Code, "no-file");
    EXPECT_EQ(second.Review, GReview::Corrected);
    EXPECT_TRUE(second.ReadingChanged);
    // Nothing of the lost pages is exported as read ok.
    const std::string tsv = db->Export(false);
    EXPECT_EQ(tsv.find("feed.tif#1\tA"), std::string::npos) << tsv;
    // A run that skips the pages an earlier run did says nothing of the
    // pages it did not read: they stay as they were.
    ASSERT_TRUE(cv::imwritemulti(Std(feed), pages));
    ASSERT_NE(Run(options_), 2);
    {
        QFile done(Path("done.tsv"));
        ASSERT_TRUE(done.open(QIODevice::WriteOnly));
        done.write((feed + "#1\tA\tX\tok\t-\t\t\n" + feed + "#2\tA\tX\tok\t-\t\t\n").toUtf8());
    }
    TReadOptions rest = options_;
    rest.SkipDone = Path("done.tsv");
    ASSERT_NE(Run(rest), 2);
    {
        auto again = Db();
        for (int page : {1, 2, 3})
            EXPECT_NE(rowOf(*again, page).Code, "no-file") << page;
    }
    // A second format file is refused: the batch's sheets were read by the first one's cards.
    QFile::copy(Path("sample.fom"), Path("other.fom"));
    TReadOptions other = options_;
    other.Format = Path("other.fom");
    QByteArray err;
    EXPECT_EQ(Run(other, nullptr, &err), 2);
    EXPECT_TRUE(err.contains("sample.fom")) << err.constData();
}


// The export turns a record's GBK into text without Qt; --read with the
// window's crossing. Every character of GBK comes out the same from both.
TEST(RecordText, TheExportAndReadAgreeOnEveryGbkCharacter)
{
    int differ = 0;
    std::string first;
    for (int lead = 0x81; lead <= 0xfe; ++lead)
        for (int trail = 0x40; trail <= 0xfe; ++trail) {
            if (trail == 0x7f)
                continue;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail), 'A'};
            const QByteArray qt = codec::FromAnsi(EscapedRecordBytes(bytes)).toUtf8();
            if (RecordText(bytes) != qt.toStdString() && differ++ == 0)
                first = std::to_string(lead) + "," + std::to_string(trail) + ": " + RecordText(bytes) + " / "
                    + qt.toStdString();
        }
    EXPECT_EQ(differ, 0) << first;
    for (const char* bytes : {"A\x01B", "\x80", "\xff\xfe", "\xb0", "plain"})
        EXPECT_EQ(RecordText(bytes), codec::FromAnsi(EscapedRecordBytes(bytes)).toUtf8().toStdString()) << bytes;
}

} // namespace
