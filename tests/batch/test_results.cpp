// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The results database: readings kept with what a person made of them,
// revisions against silent overwrites, nothing lost to a killed process,
// other files refused, and the export read back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/Fields.h"
#include "batch/Results.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Each instance gets its own fresh directory under /tmp and deletes it, with everything inside,
// when it goes out of scope, including after a failed assertion. The `/` operator joins a name
// onto that directory, so a test can build all its paths in one place.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the six trailing X's in place, so the template has to be a writable
        // array rather than a pointer to a literal.
        char tmpl[] = "/tmp/velquor-batch-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // The path is passed to the shell in single quotes, so the generated directory name is taken
    // as one word.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // This only concatenates strings; it does not check or create the named entry.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file as raw bytes; binary mode keeps the bytes exactly as stored. A file that
// cannot be opened gives an empty string, and the refusal test uses that to skip its before/after
// comparison.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A reading of `path` whose marked cells are `marks` among a 4 x 3 grid.
GSheetResult Reading(const std::string& path, const std::string& record, const Pairs& marks,
    const std::string& status = "ok", int page = 0)
{
    // Builds the reading directly, without scanning a file, so every field is known exactly and
    // can be compared after a round trip.
    GSheetResult r;
    r.Path = path;
    r.Page = page;
    // The hash is taken over the path string, not over any file contents, so distinct paths get
    // distinct hashes without a file on disk.
    r.Hash = Sha256Hex(path.data(), path.size());
    r.Status = status;
    // The code follows from the status: "ok" gives "-", "doubtful" gives "near-threshold", and
    // anything else, such as "failed", gives "no-track".
    r.Code = status == "ok" ? "-" : status == "doubtful" ? "near-threshold" : "no-track";
    r.Detail = status == "ok" ? "" : "第 1 题 A 7.4 B 0.2（接近识别灰度）";
    r.Letter = 'A';
    r.FormatIndex = 0;
    r.Record = record;
    // Cells are pushed with columns outer and rows inner, 12 in all. For example, the mark {0,1}
    // sets the second cell pushed and {2,2} sets the ninth.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row) {
            GStoredCell cell;
            cell.Column = c;
            cell.Row = row;
            cell.Marked = std::find(marks.begin(), marks.end(), std::make_pair(c, row)) != marks.end();
            // Unmarked levels grow with the column (0.5 for column 0, 0.875 for column 3), so a
            // mix-up of cells would change the stored levels.
            cell.Level = cell.Marked ? 11.25 : 0.5 + c * 0.125;
            // Only a doubtful reading flags cells, and only those in column 0, so Doubtful differs
            // between cells and between readings.
            cell.Doubtful = status == "doubtful" && c == 0;
            r.Cells.push_back(cell);
        }
    return r;
}

// Opens or creates the database and records a failure, with its reason, as a non-fatal
// expectation. It can still return null, so callers ASSERT on the result before using it.
std::unique_ptr<GResultsDb> OpenOk(const std::string& path)
{
    std::string why;
    auto db = GResultsDb::Open(path, &why);
    EXPECT_TRUE(db) << why;
    return db;
}

// Looks up the sheet's id by scanning List() for a matching Name(); returns -1 when nothing
// matches.
std::int64_t IdOf(const GResultsDb& db, const std::string& name)
{
    for (const GSheetSummary& s : db.List())
        if (s.Name() == name)
            return s.Id;
    return -1;
}

// When Get fails, the failure is recorded with the sheet name and a default-constructed row is
// returned.
GSheetRow RowOf(const GResultsDb& db, const std::string& name)
{
    GSheetRow row;
    EXPECT_TRUE(db.Get(IdOf(db, name), &row)) << name;
    return row;
}

// The first three digests are fixed expectations: the empty input, a three-byte input, and a
// 56-byte input that needs two blocks. The loop then compares other lengths against the system
// sha256sum.
TEST(Sha256, KnownDigestsAndEveryTailLength)
{
    EXPECT_EQ(Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(two.data(), two.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Lengths around the block and padding edges, against coreutils.
    TempDir dir;
    // A 55-byte message is the longest whose padding and 8-byte length still fit in one 64-byte
    // block, while 56 forces a second block. 63, 64 and 65 straddle the block edge, 119 and 120
    // repeat the padding edge one block later, 128 ends exactly on a block, and 1000 spans many
    // blocks.
    for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += static_cast<char>((i * 131 + 7) & 0xff);
        std::ofstream(dir / "b", std::ios::binary) << bytes;
        // sha256sum prints 64 hex digits before the file name, so reading exactly 64 bytes yields
        // the digest. The array's extra zero byte lets it compare as a C string.
        FILE* p = popen(("sha256sum '" + (dir / "b") + "'").c_str(), "r");
        char hex[65] = {};
        ASSERT_EQ(std::fread(hex, 1, 64, p), 64u);
        pclose(p);
        EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), hex) << n;
    }
}

TEST(Results, StoredReadingComesBackWhole)
{
    TempDir dir;
    auto db = OpenOk(dir / "r.vqr");
    ASSERT_TRUE(db);
    std::string why;
    // The record carries a 0x01 byte, so its length is given explicitly. Page 2 makes the sheet's
    // Name() the path followed by "#2".
    const GSheetResult r = Reading("/scans/s1.png", std::string("AB\x01", 3), {{0, 1}, {2, 2}}, "doubtful", 2);
    ASSERT_TRUE(db->StoreReading(r, &why)) << why;
    const GSheetRow row = RowOf(*db, "/scans/s1.png#2");
    EXPECT_EQ(row.Hash, r.Hash);
    EXPECT_EQ(row.Status, "doubtful");
    EXPECT_EQ(row.Code, "near-threshold");
    EXPECT_EQ(row.Detail, r.Detail);
    EXPECT_EQ(row.Letter, 'A');
    EXPECT_EQ(row.FormatIndex, 0);
    EXPECT_EQ(row.Record, r.Record);
    EXPECT_EQ(row.Cells, r.Cells);
    // A freshly stored reading has no review and is not flagged as changed.
    EXPECT_EQ(row.Review, GReview::None);
    EXPECT_FALSE(row.ReadingChanged);

    ASSERT_TRUE(db->SetFormat("/fmt/card.fom", "abc123", &why)) << why;
    // The first connection is closed before reopening, so the format and cells checked next must
    // come from the file itself.
    db.reset();
    db = OpenOk(dir / "r.vqr");
    EXPECT_EQ(db->FormatPath(), "/fmt/card.fom");
    EXPECT_EQ(db->FormatHash(), "abc123");
    EXPECT_EQ(RowOf(*db, "/scans/s1.png#2").Cells, r.Cells);
}

// A second reading after a person's work: the work stays; the sheet is
// flagged only when the reading the person saw is not the one now read.
TEST(Results, ReadingAgainKeepsTheCorrectionAndFlagsAChange)
{
    // Each case is a second reading stored after review, with whether it differs from the first in
    // record, status or marks.
    struct Case {
        const char* what;
        GSheetResult again;
        bool changed;
    } cases[] = {
        {"same reading", Reading("/s/a.png", "AB", {{0, 0}, {1, 1}}, "doubtful"), false},
        {"other record", Reading("/s/a.png", "AC", {{0, 0}, {1, 1}}, "doubtful"), true},
        {"other status", Reading("/s/a.png", "AB", {{0, 0}, {1, 1}}, "ok"), true},
        {"other marks", Reading("/s/a.png", "AB", {{0, 0}, {1, 2}}, "doubtful"), true},
    };
    // Every case runs twice, once after an accept and once after a correction, each time in a
    // fresh directory and database.
    for (const Case& c : cases) {
        for (bool accept : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (accept ? ", accepted" : ", corrected"));
            TempDir dir;
            auto db = OpenOk(dir / "r.vqr");
            std::string why;
            ASSERT_TRUE(db->StoreReading(Reading("/s/a.png", "AB", {{0, 0}, {1, 1}}, "doubtful"), &why));
            GSheetRow row = RowOf(*db, "/s/a.png");
            std::int64_t rev = 0;
            // The revision read just before is passed as the expected one. `rev` receives the
            // revision the save produced, which the check after the second reading compares
            // against.
            if (accept)
                ASSERT_EQ(db->Accept(row.Id, row.Revision, false, &rev, &why), GResultsDb::Save::Done) << why;
            else
                ASSERT_EQ(db->SaveCorrection(row.Id, row.Revision, {{0, 0}, {2, 1}}, "AC", {{1, 1}, {2, 1}}, false,
                              &rev, &why),
                    GResultsDb::Save::Done)
                    << why;
            // The second reading is stored through the same call as the first, on the same path
            // and page.
            ASSERT_TRUE(db->StoreReading(c.again, &why)) << why;
            row = RowOf(*db, "/s/a.png");
            EXPECT_EQ(row.Review, accept ? GReview::Accepted : GReview::Corrected);
            EXPECT_EQ(row.ReadingChanged, c.changed);
            // The reading fields always take the new reading, while the review and correction
            // fields set before are kept.
            EXPECT_EQ(row.Record, c.again.Record);
            EXPECT_EQ(row.Status, c.again.Status);
            // FinalRecord() gives the corrected record "AC" for a corrected sheet; for an accepted
            // one it gives whatever the latest reading says.
            EXPECT_EQ(row.FinalRecord(), accept ? c.again.Record : "AC");
            if (!accept) {
                EXPECT_EQ(row.CorrectedMarks, (Pairs{{0, 0}, {2, 1}}));
                EXPECT_EQ(row.ChangedCells, (Pairs{{1, 1}, {2, 1}}));
            }
            // An unchanged reading leaves the row alone: a window editing it
            // gets no conflict.
            EXPECT_EQ(row.Revision, c.changed ? rev + 1 : rev);
            // The export never calls a record no person saw "reviewed".
            const std::string text = db->Export(false);
            // This skips the header line and keeps only the first data row, the only sheet in this
            // database.
            const std::string line = text.substr(text.find('\n') + 1);
            std::vector<std::string> fields;
            std::stringstream split(line.substr(0, line.find('\n')));
            for (std::string f; std::getline(split, f, '\t');)
                fields.push_back(f);
            // There are six columns, matching the export header checked in the export test.
            ASSERT_EQ(fields.size(), 6u);
            // The state column says "corrected" after any correction. An accept shows "reviewed"
            // only while the reading is unchanged; otherwise it falls back to "read".
            EXPECT_EQ(fields[3], !accept ? "corrected" : c.changed ? "read" : "reviewed");
        }
    }
    // Nobody looked at it yet: a new reading is just the reading.
    TempDir dir;
    auto db = OpenOk(dir / "r.vqr");
    std::string why;
    ASSERT_TRUE(db->StoreReading(Reading("/s/a.png", "AB", {{0, 0}}, "doubtful"), &why));
    ASSERT_TRUE(db->StoreReading(Reading("/s/a.png", "AD", {{0, 1}}, "ok"), &why));
    const GSheetRow row = RowOf(*db, "/s/a.png");
    // With no review on the sheet, a different second reading neither sets the flag nor adds a
    // row, since the path and page are the same.
    EXPECT_FALSE(row.ReadingChanged);
    EXPECT_EQ(row.Review, GReview::None);
    EXPECT_EQ(row.FinalRecord(), "AD");
    EXPECT_EQ(db->List().size(), 1u);
}

// Whoever accepts a sheet another person corrected leaves the correction
// theirs: who corrected it and when are what the office asks about.
TEST(Results, AcceptingACorrectionKeepsWhoMadeIt)
{
    TempDir dir;
    // Two connections to one file stand for two windows, each with its own reviewer name.
    auto alice = OpenOk(dir / "r.vqr");
    auto bob = OpenOk(dir / "r.vqr");
    alice->SetReviewer("alice");
    bob->SetReviewer("bob");
    std::string why;
    ASSERT_TRUE(alice->StoreReading(Reading("/s/a.png", "AB", {{0, 0}}, "doubtful"), &why));
    GSheetRow row = RowOf(*alice, "/s/a.png");
    // A null pointer is passed for the new revision, which the call accepts.
    ASSERT_EQ(alice->SaveCorrection(row.Id, row.Revision, {{0, 1}}, "AC", {{0, 0}, {0, 1}}, false, nullptr, &why),
        GResultsDb::Save::Done);
    // Bob reads the row after Alice's save, so the revision he passes is current and the accept
    // goes through.
    const GSheetRow corrected = RowOf(*bob, "/s/a.png");
    ASSERT_EQ(bob->Accept(corrected.Id, corrected.Revision, false, nullptr, &why), GResultsDb::Save::Done);
    row = RowOf(*bob, "/s/a.png");
    EXPECT_EQ(row.Review, GReview::Corrected);
    EXPECT_EQ(row.FinalRecord(), "AC");
    // Accepting a corrected sheet keeps the Corrected state and Alice's name and time, yet still
    // raises the revision, as the next check shows.
    EXPECT_EQ(row.ReviewedBy, "alice");
    EXPECT_EQ(row.ReviewedAt, corrected.ReviewedAt);
    EXPECT_GT(row.Revision, corrected.Revision);
    // A sheet only read is accepted in the name of whoever accepts it.
    ASSERT_TRUE(alice->StoreReading(Reading("/s/b.png", "CD", {{1, 0}}, "ok"), &why));
    const GSheetRow plain = RowOf(*bob, "/s/b.png");
    ASSERT_EQ(bob->Accept(plain.Id, plain.Revision, false, nullptr, &why), GResultsDb::Save::Done);
    EXPECT_EQ(RowOf(*bob, "/s/b.png").ReviewedBy, "bob");
}

TEST(Results, TheLaterSaveOfASheetConflicts)
{
    TempDir dir;
    auto one = OpenOk(dir / "r.vqr");
    auto two = OpenOk(dir / "r.vqr");
    std::string why;
    ASSERT_TRUE(one->StoreReading(Reading("/s/a.png", "AB", {{0, 0}}, "doubtful"), &why));
    ASSERT_TRUE(one->StoreReading(Reading("/s/b.png", "CD", {{1, 0}}, "failed"), &why));
    // Both connections read the same revision of sheet a before either saves.
    const GSheetRow a1 = RowOf(*one, "/s/a.png"), a2 = RowOf(*two, "/s/a.png"), b2 = RowOf(*two, "/s/b.png");
    ASSERT_EQ(a1.Revision, a2.Revision);
    one->SetReviewer("alice");
    two->SetReviewer("bob");
    std::int64_t rev1 = 0, rev2 = 0;
    ASSERT_EQ(one->SaveCorrection(a1.Id, a1.Revision, {{1, 0}}, "BB", {{0, 0}, {1, 0}}, false, &rev1, &why),
        GResultsDb::Save::Done);
    // The other window began from the same revision: its save is refused,
    // and alice's correction stands.
    EXPECT_EQ(two->SaveCorrection(a2.Id, a2.Revision, {{2, 0}}, "CB", {{0, 0}, {2, 0}}, false, &rev2, &why),
        GResultsDb::Save::Conflict);
    // A conflict comes with a reason, not just the result code.
    EXPECT_FALSE(why.empty());
    // An accept from the same stale revision is refused in the same way as a correction.
    EXPECT_EQ(two->Accept(a2.Id, a2.Revision, false, &rev2, &why), GResultsDb::Save::Conflict);
    GSheetRow now = RowOf(*two, "/s/a.png");
    EXPECT_EQ(now.CorrectedRecord, "BB");
    EXPECT_EQ(now.ReviewedBy, "alice");
    // Another sheet is no conflict.
    EXPECT_EQ(two->Accept(b2.Id, b2.Revision, false, &rev2, &why), GResultsDb::Save::Done);
    // Told, bob saves anyway.
    EXPECT_EQ(two->SaveCorrection(a2.Id, a2.Revision, {{2, 0}}, "CB", {{0, 0}, {2, 0}}, true, &rev2, &why),
        GResultsDb::Save::Done);
    // The forced save is stored after Alice's, so its revision is higher.
    EXPECT_GT(rev2, rev1);
    now = RowOf(*one, "/s/a.png");
    EXPECT_EQ(now.CorrectedRecord, "CB");
    EXPECT_EQ(now.ReviewedBy, "bob");
    EXPECT_EQ(now.Revision, rev2);
    // A length of 20 ending in 'Z' fits a UTC time given to the second, in the form
    // YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(now.ReviewedAt.size(), 20u);
    EXPECT_EQ(now.ReviewedAt.back(), 'Z');
    // A reading stored meanwhile is a change too.
    ASSERT_TRUE(one->StoreReading(Reading("/s/a.png", "AA", {{0, 0}}, "doubtful"), &why));
    // `now.Revision` was current before the new reading was stored. The changed reading raised it,
    // so the accept is refused.
    EXPECT_EQ(two->Accept(now.Id, now.Revision, false, &rev2, &why), GResultsDb::Save::Conflict);
    // An id that names no sheet gives NoSuchSheet, a different answer from Conflict.
    EXPECT_EQ(two->Accept(999, 1, false, &rev2, &why), GResultsDb::Save::NoSuchSheet);
}

// A database deleted, moved away (another file put in its place) or made
// read-only while a window has it open: SQLite would go on writing into the
// unlinked file or its orphaned log, and the window would report a save
// that nothing on the disk keeps. Every change is refused and says why.
TEST(Results, ADatabaseGoneOrReadOnlyRefusesEveryChange)
{
    // `act` changes the file behind the open connection, and `says` is the phrase the refusal
    // reason has to contain.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> act;
        const char* says;
    } cases[] = {
        {"deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, "不在原处"},
        {"moved, another in its place",
            [](const std::string& p) {
                // The open file stays reachable under ".old", while a one-byte file takes its
                // name, so the path exists but is a different file.
                ASSERT_EQ(rename(p.c_str(), (p + ".old").c_str()), 0);
                std::ofstream(p) << "x";
            },
            "不在原处"},
        {"made read-only", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0444), 0); }, "只读"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "r.vqr";
        auto db = OpenOk(path);
        std::string why;
        ASSERT_TRUE(db->StoreReading(Reading("/s/a.png", "AB", {{0, 0}}, "doubtful"), &why));
        const GSheetRow a = RowOf(*db, "/s/a.png");
        // The file is changed only after a successful store, so the connection was working before
        // it.
        c.act(path);
        std::int64_t rev = 0;
        // `why` is cleared before each call, so each phrase found must come from that call's own
        // reason.
        why.clear();
        EXPECT_EQ(db->SaveCorrection(a.Id, a.Revision, {{1, 0}}, "BB", {{0, 0}, {1, 0}}, false, &rev, &why),
            GResultsDb::Save::Failed);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        why.clear();
        EXPECT_EQ(db->Accept(a.Id, a.Revision, false, &rev, &why), GResultsDb::Save::Failed);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        why.clear();
        // A reading of a different sheet is refused for the same reason, not only changes to the
        // existing row.
        EXPECT_FALSE(db->StoreReading(Reading("/s/b.png", "CD", {{1, 0}}), &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // Only the failure is checked here, not the wording of the reason.
        EXPECT_FALSE(db->SetFormat("/f.fom", "00", &why));
    }
}

TEST(Results, ListPutsDoubtfulAndFailedFirstByNameAndCounts)
{
    TempDir dir;
    auto db = OpenOk(dir / "r.vqr");
    std::string why;
    // Five readings: two pages of one PDF and three images, in mixed statuses and out of name
    // order.
    for (const auto& [path, page, status] : std::vector<std::tuple<std::string, int, std::string>>{
             {"/s/c.png", 0, "ok"}, {"/s/b.pdf", 10, "failed"}, {"/s/b.pdf", 2, "doubtful"}, {"/s/a.png", 0, "ok"},
             {"/s/d.png", 0, "failed"}})
        ASSERT_TRUE(db->StoreReading(Reading(path, "A", {}, status, page), &why)) << why;
    std::vector<std::string> names;
    for (const GSheetSummary& s : db->List())
        names.push_back(s.Name());
    // Doubtful and failed sheets come first, ordered by name and then by page as a number (#2
    // before #10, which a string sort would reverse). The ok sheets follow by name.
    EXPECT_EQ(names, (std::vector<std::string>{"/s/b.pdf#2", "/s/b.pdf#10", "/s/d.png", "/s/a.png", "/s/c.png"}));
    GSheetRow row = RowOf(*db, "/s/d.png");
    ASSERT_EQ(db->Accept(row.Id, row.Revision, false, nullptr, &why), GResultsDb::Save::Done);
    row = RowOf(*db, "/s/b.pdf#2");
    // A correction with no marks and no changed cells is still saved.
    ASSERT_EQ(db->SaveCorrection(row.Id, row.Revision, {}, "B", {}, false, nullptr, &why), GResultsDb::Save::Done);
    // Status counts still follow the reading (d.png stays failed after its accept). Accepted and
    // corrected sheets are counted apart, one each here.
    const GResultsDb::Counts c = db->Count();
    EXPECT_EQ(c.Ok, 2);
    EXPECT_EQ(c.Doubtful, 1);
    EXPECT_EQ(c.Failed, 2);
    EXPECT_EQ(c.Reviewed, 1);
    EXPECT_EQ(c.Corrected, 1);
    EXPECT_EQ(c.Total, 5);
}

// What is not a results database is refused, and left exactly as it was.
TEST(Results, RefusesWhatIsNoResultsDatabase)
{
    TempDir dir;
    std::string why;
    // A foreign database, and one of ours from a later version.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "foreign.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    // A genuine results file is created first, then its user_version is raised to 99 so that it
    // looks newer than this code.
    ASSERT_TRUE(OpenOk(dir / "newer.vqr"));
    ASSERT_EQ(sqlite3_open((dir / "newer.vqr").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    std::ofstream(dir / "text.txt") << "not a database at all, but some text that is long enough\n";
    // The link points at target.vqr, which does not exist, so following it would create a new
    // file.
    ASSERT_EQ(symlink((dir / "target.vqr").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(OpenOk(dir / "ours.vqr"));
    // This link leads to a valid results file and must be refused anyway, only because it is a
    // link.
    ASSERT_EQ(symlink((dir / "ours.vqr").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);

    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"foreign.db", "别的程序"},
        {"newer.vqr", "更新版本"},
        {"text.txt", "不是 SQLite"},
        {"dangling", "符号链接"},
        {"link", "符号链接"},
        {"folder", "文件夹"},
        {"pipe", "不是普通文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and the pipe are not read beforehand; opening the FIFO for reading would
        // block with no writer.
        const std::string before = c.name == std::string("folder") || c.name == std::string("pipe") ? "" : Slurp(dir / c.name);
        why.clear();
        EXPECT_FALSE(GResultsDb::Open(dir / c.name, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // The file's bytes must be the same after a refused open as before it.
        if (!before.empty()) {
            EXPECT_EQ(Slurp(dir / c.name), before);
        }
    }
    // Nothing was made through the dangling link.
    struct stat st;
    // A failing lstat means the dangling link's target was never created.
    EXPECT_NE(lstat((dir / "target.vqr").c_str(), &st), 0);
    // No "-wal" file next to the foreign database means the refused open left no log behind.
    EXPECT_NE(lstat((dir / "foreign.db-wal").c_str(), &st), 0);
    // A missing folder on the way is said, not a crash.
    EXPECT_FALSE(GResultsDb::Open(dir / "no/such/r.vqr", &why));
    EXPECT_NE(why.find("无法创建"), std::string::npos) << why;
}

// --- Killed in the middle -------------------------------------------------

constexpr int kSheets = 40;

// Numbers 1000 to 1039 have the same width, so the names sort in the same order as the indices.
std::string SheetPath(int i) { return "/batch/sheet-" + std::to_string(1000 + i) + ".png"; }
// The n-th save overall corrects sheet n % kSheets for the (n / kSheets)-th
// time, each time to something else.
std::string CorrectedRecord(int sheet, int time)
{
    // For example, sheet 3 at time 0 gives "R3.0xxxx", with (3+0)%7+1 = 4 x's. The number of x's
    // runs from 1 to 7, so successive saves differ in length.
    return "R" + std::to_string(sheet) + "." + std::to_string(time) + std::string(static_cast<std::size_t>((sheet + time) % 7 + 1), 'x');
}
Pairs CorrectedMarks(int sheet, int time)
{
    // For example, sheet 1 at time 2 gives i = 3 and the marks {3,0}, {0,1}, {1,2}; each save
    // moves the marks one column.
    const int i = sheet + time;
    return {{i % 4, 0}, {(i + 1) % 4, 1}, {(i + 2) % 4, 2}};
}

// The child's side: stores the batch, then makes `saves` corrections
// (the n-th on sheet n % kSheets), telling the parent through `fd` once
// ready and, for the save `stopIn` (-1: none), inside that save; then it
// sleeps there.
[[noreturn]] void CorrectInChild(const std::string& path, int fd, int saves, int stopIn)
{
    // The exit codes 3 to 7 tell apart where the child gave up. The parent only checks whether the
    // child died by a signal.
    std::string why;
    auto db = GResultsDb::Open(path, &why);
    if (!db)
        _exit(3);
    for (int i = 0; i < kSheets; ++i)
        if (!db->StoreReading(Reading(SheetPath(i), "ABC", {{0, 0}}, "doubtful"), &why))
            _exit(4);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kSheets; ++i)
        ids.push_back(IdOf(*db, SheetPath(i)));
    // 'r' is sent only once all readings are stored and their ids are known, so every later kill
    // falls among the corrections.
    if (write(fd, "r", 1) != 1)
        _exit(5);
    for (int n = 0; n < saves; ++n) {
        // The hook is installed just before the chosen save. It announces 's' and then pauses
        // forever, so the parent kills the child while that save is in progress.
        if (n == stopIn)
            db->SetInsideSaveHook([fd] {
                if (write(fd, "s", 1) != 1)
                    _exit(5);
                for (;;)
                    pause();
            });
        const int sheet = n % kSheets, time = n / kSheets;
        GSheetRow row;
        // The row is read again before each save, so the revision passed is always current and no
        // save ends in a conflict.
        if (!db->Get(ids[static_cast<std::size_t>(sheet)], &row))
            _exit(6);
        if (db->SaveCorrection(row.Id, row.Revision, CorrectedMarks(sheet, time), CorrectedRecord(sheet, time),
                CorrectedMarks(sheet, time), false, nullptr, &why)
            != GResultsDb::Save::Done)
            _exit(7);
    }
    // _exit skips the atexit handlers and static destructors inherited from the parent's test
    // runner.
    _exit(0);
}

// Forks the child and returns its pid with the pipe's read end in `readEnd`, or -1 when the pipe
// cannot be made.
pid_t StartChild(const std::string& path, int saves, int stopIn, int* readEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        CorrectInChild(path, fds[1], saves, stopIn);
    }
    // The parent closes its copy of the write end, so a read returns end-of-file, instead of
    // blocking, if the child dies before writing.
    close(fds[1]);
    *readEnd = fds[0];
    return pid;
}

std::string IntegrityCheck(const std::string& path)
{
    sqlite3* raw = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(raw);
    return result;
}

// Each sheet as read or as its last correction made it, in full; the saves
// that were committed are the first few, in order. Returns how many.
int CheckWholeOrAbsent(const GResultsDb& db)
{
    // `times[i]` holds how many corrections sheet i kept, taken from its revision.
    std::vector<int> times(kSheets);
    int total = 0;
    for (int i = 0; i < kSheets; ++i) {
        SCOPED_TRACE(i);
        const GSheetRow row = RowOf(db, SheetPath(i));
        // Every save bumps the revision from 1: it counts this sheet's saves.
        times[static_cast<std::size_t>(i)] = static_cast<int>(row.Revision - 1);
        total += times[static_cast<std::size_t>(i)];
        // A sheet nobody corrected must have every review field empty and revision 1.
        if (row.Review == GReview::None) {
            EXPECT_EQ(row.Revision, 1);
            EXPECT_TRUE(row.CorrectedRecord.empty());
            EXPECT_TRUE(row.CorrectedMarks.empty());
            EXPECT_TRUE(row.ChangedCells.empty());
            EXPECT_TRUE(row.ReviewedBy.empty());
        } else {
            // A stored reading has revision 1 and each save adds one, so revision r means r-1
            // saves, the last with time index r-2. For example, revision 3 means the correction
            // from time 1.
            const int last = static_cast<int>(row.Revision) - 2;
            EXPECT_EQ(row.Review, GReview::Corrected);
            EXPECT_EQ(row.CorrectedRecord, CorrectedRecord(i, last));
            EXPECT_EQ(row.CorrectedMarks, CorrectedMarks(i, last));
            EXPECT_EQ(row.ChangedCells, CorrectedMarks(i, last));
            EXPECT_FALSE(row.ReviewedBy.empty());
        }
    }
    // If the first `total` saves were kept, in order, sheet i received ceil((total-i)/kSheets) of
    // them. For example, with total 45, sheet 4 gets (41+39)/40 = 2 and sheet 5 gets (40+39)/40 =
    // 1. Any gap or reordering breaks this.
    for (int i = 0; i < kSheets; ++i)
        EXPECT_EQ(times[static_cast<std::size_t>(i)], total > i ? (total - i + kSheets - 1) / kSheets : 0)
            << "sheet " << i << " of " << total << " saves";
    return total;
}

TEST(ResultsCrash, KilledInsideTheFourthSaveKeepsTheThreeBefore)
{
    TempDir dir;
    const std::string path = dir / "r.vqr";
    int fd = -1;
    // Four saves are requested, and the child stops inside the one with index 3, the fourth.
    const pid_t pid = StartChild(path, 4, 3, &fd);
    ASSERT_GT(pid, 0);
    char said[2] = {};
    ASSERT_EQ(read(fd, said, 1), 1);
    ASSERT_EQ(said[0], 'r');
    ASSERT_EQ(read(fd, said, 1), 1);
    // The 's' proves the child is inside the fourth save when the kill arrives.
    ASSERT_EQ(said[0], 's') << "the child never reached the fourth save";
    // SIGKILL cannot be caught, so the child does no cleanup at all.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    // The child must have died from the signal, not from one of its own exit codes.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto db = OpenOk(path);
    ASSERT_TRUE(db);
    // The file checks out sound after the database has been reopened.
    EXPECT_EQ(IntegrityCheck(path), "ok");
    for (int i = 0; i < 3; ++i) {
        const GSheetRow row = RowOf(*db, SheetPath(i));
        EXPECT_EQ(row.Review, GReview::Corrected) << i;
        EXPECT_EQ(row.CorrectedRecord, CorrectedRecord(i, 0));
    }
    EXPECT_EQ(CheckWholeOrAbsent(*db), 3); // the fourth was never committed
    // The work carries on where it stopped.
    const GSheetRow fourth = RowOf(*db, SheetPath(3));
    std::string why;
    EXPECT_EQ(db->SaveCorrection(fourth.Id, fourth.Revision, CorrectedMarks(3, 0), CorrectedRecord(3, 0),
                  CorrectedMarks(3, 0), false, nullptr, &why),
        GResultsDb::Save::Done)
        << why;
    EXPECT_EQ(CheckWholeOrAbsent(*db), 4);
}

TEST(ResultsCrash, KilledAtRandomMomentsLosesNoCommittedCorrection)
{
    TempDir dir;
    const std::string path = dir / "r.vqr";
    // The fixed seed makes the kill delays the same on every run.
    std::mt19937 random(20261213);
    int between = 0; // rounds killed with some saves done and some not
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The database and its -wal and -shm side files are removed, so each round starts from an
        // empty file.
        std::remove(path.c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        int fd = -1;
        // There are far more saves than the child can reach in 40 ms. `between` counts the rounds
        // where the kill fell among the saves.
        const int saves = 20000;
        const pid_t pid = StartChild(path, saves, -1, &fd);
        ASSERT_GT(pid, 0);
        char said = 0;
        ASSERT_EQ(read(fd, &said, 1), 1);
        // The delay is drawn evenly between 0 and 40,000 microseconds after the ready signal.
        usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fd);
        auto db = OpenOk(path);
        ASSERT_TRUE(db);
        EXPECT_EQ(IntegrityCheck(path), "ok");
        const int done = CheckWholeOrAbsent(*db);
        // Only rounds with some saves kept, but not all of them, count toward the final
        // expectation.
        between += done > 0 && done < saves;
    }
    // The moments did fall among the saves.
    EXPECT_GE(between, 6);
}

// --- Export -----------------------------------------------------------------

std::string Unescaped(const std::string& s)
{
    // Turns each \xHH into the byte it names and copies everything else. For example, "a\x09b"
    // becomes 'a', a tab, 'b'.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            // Together with the loop's own increment, this skips all four characters of the
            // escape.
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits the text at line breaks and each line at tabs, then unescapes each field. This works
// because the export escapes tabs and newlines inside fields, so they never split a row.
std::vector<std::vector<std::string>> ParseTsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(Unescaped(line.substr(from, tab - from)));
        fields.push_back(Unescaped(line.substr(from)));
        rows.push_back(fields);
    }
    return rows;
}

// A quoted field may hold commas and newlines, and a doubled quote inside it stands for one quote.
// Each unquoted newline ends a row and opens the next.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    // The text must end with a line break; otherwise the last row, still unfinished, is dropped
    // here.
    rows.pop_back(); // after the last line break
    return rows;
}

TEST(ResultsExport, ReadsBackAsGetGivesEveryRow)
{
    TempDir dir;
    auto db = OpenOk(dir / "r.vqr");
    std::string why;
    // Names and records that would break a line or a field.
    const std::vector<GSheetResult> readings = {
        Reading("/s/tab\there.png", "AB", {}, "ok"),
        Reading("/s/line\nbreak.png", "A,\"B", {}, "doubtful"),
        Reading("/s/back\\slash.png", std::string("A\\B\x7f\t", 5), {}, "failed", 3),
        Reading("/s/space at the end ", "\xB0\xA1=1", {}, "ok"),
        Reading("/s/plain.png", "0012", {}, "doubtful"),
    };
    for (const GSheetResult& r : readings)
        ASSERT_TRUE(db->StoreReading(r, &why)) << why;
    GSheetRow row = RowOf(*db, "/s/plain.png");
    // The corrected record contains a tab, so its export exercises both escaping layers.
    ASSERT_EQ(db->SaveCorrection(row.Id, row.Revision, {{1, 1}}, "0\t13", {{1, 1}}, false, nullptr, &why),
        GResultsDb::Save::Done);
    row = RowOf(*db, "/s/line\nbreak.png");
    ASSERT_EQ(db->Accept(row.Id, row.Revision, false, nullptr, &why), GResultsDb::Save::Done);

    const std::string tsv = db->Export(false), csv = db->Export(true);
    // The CSV export starts with a three-byte prefix exactly once; the TSV export has none.
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(csv.find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_EQ(tsv.find("\xEF\xBB\xBF"), std::string::npos);
    const auto tsvRows = ParseTsv(tsv);
    // The prefix is cut off before parsing, so the header's first field compares equal.
    const auto csvRows = ParseCsv(csv.substr(3));
    const std::vector<GSheetSummary> list = db->List();
    const std::vector<std::string> header = {"file", "format", "record", "state", "status", "code"};
    // One header row, plus one row for each sheet that List() reports.
    ASSERT_EQ(tsvRows.size(), list.size() + 1);
    ASSERT_EQ(csvRows.size(), list.size() + 1);
    EXPECT_EQ(tsvRows[0], header);
    EXPECT_EQ(csvRows[0], header);
    // Rows are compared in List() order, so the export must follow the same order.
    for (std::size_t i = 0; i < list.size(); ++i) {
        GSheetRow r;
        ASSERT_TRUE(db->Get(list[i].Id, &r));
        SCOPED_TRACE(r.Name());
        // The record as --read shows it: control bytes escaped, GBK as
        // text; in plain output that field is escaped once more, as every
        // field is.
        const std::vector<std::string> want = {r.Name(), "A", RecordText(r.FinalRecord()), ReviewWord(r.Review),
            r.Status, r.Code};
        EXPECT_EQ(tsvRows[i + 1], want);
        EXPECT_EQ(csvRows[i + 1], want);
    }
    EXPECT_NE(tsv.find("\t\xE5\x95\x8A=1\t"), std::string::npos); // GBK B0A1 is 啊
    // RecordText turns the tab in "0\t13" into \x09, and TsvField then escapes that backslash as
    // \x5C, giving "0\x5Cx0913". ParseTsv removes only the outer layer.
    EXPECT_NE(tsv.find("\t0\\x5Cx0913\tcorrected\tdoubtful"), std::string::npos);
    // The trailing space forces the CSV field into quotes.
    EXPECT_NE(csv.find("\n\"/s/space at the end \","), std::string::npos);
    // In TSV, a newline inside the file name is written as \x0A, keeping the row on one line.
    EXPECT_NE(tsv.find("/s/line\\x0Abreak.png\tA\t"), std::string::npos);
}

TEST(Fields, AsReadWritesThem)
{
    // Tab, backslash and the byte 0x01 each become \x followed by two uppercase hex digits.
    EXPECT_EQ(TsvField("a\tb\\c\x01"), "a\\x09b\\x5Cc\\x01");
    EXPECT_EQ(TsvField("试卷\x7f"), "试卷\x7f"); // DEL only matters in records
    // Record bytes are escaped with DEL included, along with the backslash and the line break.
    EXPECT_EQ(EscapedRecordBytes(std::string("A\x7f\\\n", 4)), "A\\x7F\\x5C\\x0A");
    struct {
        const char* in;
        const char* out;
    } csv[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {"全角\xE3\x80\x80", "\"全角\xE3\x80\x80\""}, // the ideographic space
        {"中间 空格", "中间 空格"},
        {"", ""},
    };
    // Quoting is required for a comma, a quote, a newline, or whitespace at either end, including
    // the ideographic space. A space in the middle needs none, quotes inside are doubled, and an
    // empty field stays empty.
    for (const auto& c : csv)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    EXPECT_EQ(GbkToUtf8("\xB0\xA1\xD6\xD0"), "啊中");
    // An undecodable byte becomes a three-byte replacement sequence, not dropped and not causing a
    // failure.
    EXPECT_EQ(GbkToUtf8("A\xFF"), "A\xEF\xBF\xBD");
}

} // namespace
