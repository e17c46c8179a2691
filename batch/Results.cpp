// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/Results.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/Fields.h"

namespace {

// "VQRS" in the file's header: a results database of Velquor's, whatever
// its version. user_version is the version of the layout below.
constexpr int kApplicationId = 0x56515253;
// Open compares the file's user_version with this: a higher one is refused, and so is 0 unless the
// file was empty when found, in which case the schema below is written along with this value.
constexpr int kVersion = 1;

// Run once, by Open, for a file that was empty and whose user_version is still 0 inside the write
// transaction. UNIQUE(path, page) gives StoreReading one row per sheet to find. The review columns
// have defaults, so StoreReading's INSERT leaves a new sheet unreviewed at revision 1.
const char* const kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE sheet(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL,
  page INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  hash TEXT NOT NULL,
  format_index INTEGER NOT NULL,
  status TEXT NOT NULL,
  code TEXT NOT NULL,
  letter INTEGER NOT NULL,
  detail BLOB NOT NULL,
  record BLOB NOT NULL,
  cells BLOB NOT NULL,
  review INTEGER NOT NULL DEFAULT 0,
  reading_changed INTEGER NOT NULL DEFAULT 0,
  corrected_record BLOB NOT NULL DEFAULT x'',
  corrected_marks BLOB NOT NULL DEFAULT x'',
  changed_cells BLOB NOT NULL DEFAULT x'',
  reviewed_by BLOB NOT NULL DEFAULT x'',
  reviewed_at TEXT NOT NULL DEFAULT '',
  revision INTEGER NOT NULL DEFAULT 1,
  UNIQUE(path, page));
-- The list's order, holding every column the list shows: a batch of ten
-- thousand sheets lists from this index alone, without reading each sheet's
-- cells.
CREATE INDEX sheet_order ON sheet(rank, path, page, status, code, letter, review, reading_changed);
)";

// The list's order: sheets that need a person first.
int RankOf(const std::string& status) { return status == "ok" ? 1 : 0; }

// `what` is the step that failed, followed by SQLite's own message; a null handle only comes from
// sqlite3_open_v2 failing to allocate one, hence the fixed text.
std::string Why(sqlite3* db, const char* what)
{
    return std::string(what) + "：" + (db ? sqlite3_errmsg(db) : "内存不足");
}

// A prepared statement that finalizes itself.
class Stmt {
public:
    // A failed prepare is kept in rc_ rather than thrown, so callers test Ok() before binding; s_
    // may then stay null, which sqlite3_finalize accepts.
    Stmt(sqlite3* db, const char* sql) : db_(db)
    {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Ok() const { return rc_ == SQLITE_OK && s_; }
    int rc() const { return rc_; }
    bool Bind(int i, std::int64_t v) { return Note(sqlite3_bind_int64(s_, i, v)); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as
    // std::string(key) may be destroyed before Step.
    bool Bind(int i, const std::string& text) { return Note(sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)); }
    bool Blob(int i, const std::string& bytes)
    {
        // An empty blob must still be a blob, not NULL.
        return Note(bytes.empty() ? sqlite3_bind_zeroblob(s_, i, 0)
                                  : sqlite3_bind_blob(s_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return rc_ = sqlite3_step(s_); }
    std::int64_t Int(int c) const { return sqlite3_column_int64(s_, c); }
    std::string Bytes(int c) const
    {
        const void* p = sqlite3_column_blob(s_, c);
        const int n = sqlite3_column_bytes(s_, c);
        // SQLite returns a null pointer for a zero-length blob, so an empty column and an empty
        // string compare equal in StoreReading.
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    // Only the first failing code is kept in rc_, so rc() reports what went wrong first; the
    // return value is this call's own result, so a chain of Bind calls joined by && stops at the
    // first failure.
    bool Note(int rc)
    {
        if (rc_ == SQLITE_OK)
            rc_ = rc;
        return rc == SQLITE_OK;
    }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_OK;
};

// `why` may be null, for callers that only need the bool.
bool Exec(sqlite3* db, const char* sql, std::string* why, const char* what)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (why)
        *why = Why(db, what);
    return false;
}

// One change: BEGIN IMMEDIATE takes the write lock at once (waiting for
// another window's change through the busy timeout), so that what is
// checked inside cannot change before the commit. Rolled back unless
// committed.
class Transaction {
public:
    // The handle is not owned: the transaction must end before GResultsDb closes it.
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction()
    {
        if (begun_ && !done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // begun_ is set only on success, so a BEGIN that failed is never followed by a ROLLBACK from
    // the destructor.
    bool Begin(std::string* why)
    {
        begun_ = Exec(db_, "BEGIN IMMEDIATE", why, "无法开始写入结果库");
        return begun_;
    }
    // On a failed COMMIT, done_ stays false and the destructor rolls back, leaving the row as it
    // was.
    bool Commit(std::string* why)
    {
        if (!Exec(db_, "COMMIT", why, "无法写入结果库"))
            return false;
        done_ = true;
        return true;
    }

private:
    sqlite3* db_;
    bool begun_ = false, done_ = false;
};

// Little-endian packing of cells and cell lists: the same file reads the
// same on every machine.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutU64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// The caller keeps `at + bytes` within `in`: no bound is checked here.
std::uint64_t GetLE(const std::string& in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

// Column (4 bytes), row (4), the 8 bytes of Level, and one flag byte: 17 bytes a cell, so three
// cells pack to 51 bytes.
constexpr std::size_t kCellBytes = 4 + 4 + 8 + 1;

// Level is stored as its 8 bytes exactly as they lie in memory, so UnpackCells gives back an equal
// value, bit for bit.
std::string PackCells(const std::vector<GStoredCell>& cells)
{
    std::string out;
    out.reserve(cells.size() * kCellBytes);
    for (const GStoredCell& c : cells) {
        PutU32(out, static_cast<std::uint32_t>(c.Column));
        PutU32(out, static_cast<std::uint32_t>(c.Row));
        std::uint64_t bits;
        std::memcpy(&bits, &c.Level, sizeof bits);
        PutU64(out, bits);
        // Bit 0 is Marked and bit 1 Doubtful: a cell both marked and doubtful writes 3.
        out += static_cast<char>((c.Marked ? 1 : 0) | (c.Doubtful ? 2 : 0));
    }
    return out;
}

// Whole 17-byte records only: 40 bytes give two cells, and the last 6 bytes are dropped.
std::vector<GStoredCell> UnpackCells(const std::string& in)
{
    std::vector<GStoredCell> cells;
    cells.reserve(in.size() / kCellBytes);
    for (std::size_t at = 0; at + kCellBytes <= in.size(); at += kCellBytes) {
        GStoredCell c;
        // Going through uint32 brings negative numbers back: -1 is written as FF FF FF FF and read
        // back as -1.
        c.Column = static_cast<int>(static_cast<std::uint32_t>(GetLE(in, at, 4)));
        c.Row = static_cast<int>(static_cast<std::uint32_t>(GetLE(in, at + 4, 4)));
        const std::uint64_t bits = GetLE(in, at + 8, 8);
        std::memcpy(&c.Level, &bits, sizeof bits);
        const auto flags = static_cast<unsigned char>(in[at + 16]);
        c.Marked = flags & 1;
        c.Doubtful = flags & 2;
        cells.push_back(c);
    }
    return cells;
}

// Eight bytes a pair, first then second, each little-endian, with no count in front; UnpackPairs
// likewise ignores a trailing remainder under 8 bytes.
std::string PackPairs(const std::vector<std::pair<int, int>>& pairs)
{
    std::string out;
    for (const auto& [a, b] : pairs) {
        PutU32(out, static_cast<std::uint32_t>(a));
        PutU32(out, static_cast<std::uint32_t>(b));
    }
    return out;
}

std::vector<std::pair<int, int>> UnpackPairs(const std::string& in)
{
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t at = 0; at + 8 <= in.size(); at += 8)
        pairs.emplace_back(static_cast<int>(static_cast<std::uint32_t>(GetLE(in, at, 4))),
            static_cast<int>(static_cast<std::uint32_t>(GetLE(in, at + 4, 4))));
    return pairs;
}

// The marks a reading decided, as the comparison of two readings sees them.
std::vector<std::pair<int, int>> MarksOf(const std::vector<GStoredCell>& cells)
{
    // Kept in cell order, so two readings compare equal only if their marked cells come in the
    // same order.
    std::vector<std::pair<int, int>> marks;
    for (const GStoredCell& c : cells)
        if (c.Marked)
            marks.emplace_back(c.Column, c.Row);
    return marks;
}

// Second-precision UTC in ISO 8601 form, for example 20 characters such as YYYY-MM-DDTHH:MM:SSZ,
// well within the 32-byte buffer.
std::string NowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The effective user's password entry first, then USER or LOGNAME, then "?"; Open stores the
// result, and every review written through this handle is signed with it.
std::string LoginName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    for (const char* var : {"USER", "LOGNAME"})
        if (const char* v = std::getenv(var); v && *v)
            return v;
    return "?";
}

// Accept writes 1 and SaveCorrection 2; 0, the column default, and any other value read as None.
GReview ReviewOf(std::int64_t v)
{
    return v == 1 ? GReview::Accepted : v == 2 ? GReview::Corrected : GReview::None;
}

// A missing key and a failed read both give an empty string, so an unset format cannot be told
// from an unreadable one.
std::string Meta(sqlite3* db, const char* key)
{
    Stmt s(db, "SELECT value FROM meta WHERE key = ?1");
    if (!s.Ok() || !s.Bind(1, std::string(key)) || s.Step() != SQLITE_ROW)
        return {};
    return s.Bytes(0);
}

// The summary columns in List order; shared by List and Export.
constexpr const char* kSummaryColumns = "id, path, page, status, code, letter, review, reading_changed";
// The indices follow kSummaryColumns: 0 to 7. Get and Export add their columns after these, from
// index 8.
void FillSummary(const Stmt& s, GSheetSummary* row)
{
    row->Id = s.Int(0);
    row->Path = s.Bytes(1);
    row->Page = static_cast<int>(s.Int(2));
    row->Status = s.Bytes(3);
    row->Code = s.Bytes(4);
    // StoreReading stores the letter as an unsigned byte (0 to 255), and it comes back as the same
    // char.
    row->Letter = static_cast<char>(s.Int(5));
    row->Review = ReviewOf(s.Int(6));
    row->ReadingChanged = s.Int(7) != 0;
}

} // namespace

bool GStoredCell::operator==(const GStoredCell& o) const
{
    return Column == o.Column && Row == o.Row && Level == o.Level && Marked == o.Marked && Doubtful == o.Doubtful;
}

// None, and any value outside the switch, fall through to "read".
const char* ReviewWord(GReview review)
{
    switch (review) {
    case GReview::Accepted:
        return "reviewed";
    case GReview::Corrected:
        return "corrected";
    case GReview::None:
        break;
    }
    return "read";
}

// Page 0 means a file with no pages: "a.pdf" page 3 is named "a.pdf#3", page 0 just "a.pdf".
std::string GSheetSummary::Name() const
{
    return Page ? Path + "#" + std::to_string(Page) : Path;
}

GResultsDb::~GResultsDb()
{
    // Every statement is finalized where it was made; close cannot be busy.
    sqlite3_close(db_);
}

// The file is checked with lstat, made if missing, opened, its id and version checked before any
// write, switched to WAL, and given the schema only if it was empty; any failure returns null with
// `why` set.
std::unique_ptr<GResultsDb> GResultsDb::Open(const std::string& path, std::string* why)
{
    std::string dummy;
    if (!why)
        why = &dummy;
    if (path.empty()) {
        *why = "结果库：没有给出文件名";
        return nullptr;
    }
    // The path is the user's: a link could make the database land anywhere,
    // and a pipe or a device would hang or take the pages.
    struct stat st;
    bool fresh = false;
    // lstat looks at the path itself, so a symbolic link is seen as one and not as its target.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            *why = path + "：是符号链接，结果库不经链接打开";
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            *why = path + (S_ISDIR(st.st_mode) ? "：是文件夹，不是结果库" : "：不是普通文件，不是结果库");
            return nullptr;
        }
        // A zero-length file counts as new: SQLite reads it as an empty database, and it takes the
        // schema below.
        fresh = st.st_size == 0;
    } else if (errno == ENOENT) {
        // Made here, never through a link put in its place meanwhile.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // With O_EXCL, a file that appeared since lstat makes this fail rather than be opened.
        if (fd < 0) {
            *why = path + "：无法创建结果库：" + std::strerror(errno);
            return nullptr;
        }
        ::close(fd);
        fresh = true;
    } else {
        *why = path + "：无法打开结果库：" + std::strerror(errno);
        return nullptr;
    }

    std::unique_ptr<GResultsDb> self(new GResultsDb);
    self->path_ = path;
    self->reviewer_ = LoginName();
    // NOFOLLOW refuses a link put at the path after the check above; FULLMUTEX serializes use of
    // the one connection from several threads.
    const int rc = sqlite3_open_v2(path.c_str(), &self->db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    // sqlite3_open_v2 sets the handle even on failure, so Why can read its message, and self's
    // destructor closes it.
    if (rc != SQLITE_OK) {
        *why = path + "：" + Why(self->db_, "无法打开结果库");
        return nullptr;
    }
    // From here on, codes carry extended bits; the application_id check below masks them off with
    // 0xff to compare the primary code.
    sqlite3_extended_result_codes(self->db_, 1);
    // Which file this is, for the check before every change.
    self->where_ = path;
    // where_ is absolute, so StillThere checks the same file even if the working directory changes
    // later; if getcwd fails, the relative path is kept.
    if (path.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            self->where_ = std::string(cwd) + "/" + path;
    }
    // Device and inode pin the file itself: a new file moved in under the same name has another
    // inode, and StillThere refuses it.
    if (::stat(path.c_str(), &st) == 0) {
        self->dev_ = static_cast<unsigned long long>(st.st_dev);
        self->ino_ = static_cast<unsigned long long>(st.st_ino);
    }
    // Two windows, or the window and a batch, wait for each other's change
    // rather than fail.
    if (sqlite3_busy_timeout(self->db_, 30000) != SQLITE_OK) {
        *why = path + "：" + Why(self->db_, "无法打开结果库");
        return nullptr;
    }

    // Whose file it is, asked before anything is written: another
    // program's database is left exactly as it was.
    std::int64_t appId = 0, version = 0;
    {
        // This is the first read of the file, so a file that is not a database fails here, on
        // prepare or on step, with SQLITE_NOTADB.
        Stmt a(self->db_, "PRAGMA application_id");
        if (!a.Ok() || a.Step() != SQLITE_ROW) {
            const int code = a.rc() & 0xff;
            *why = path + (code == SQLITE_NOTADB ? "：不是结果库（不是 SQLite 数据库文件）"
                                                 : "：" + Why(self->db_, "无法读取结果库"));
            return nullptr;
        }
        appId = a.Int(0);
        Stmt v(self->db_, "PRAGMA user_version");
        if (!v.Ok() || v.Step() != SQLITE_ROW) {
            *why = path + "：" + Why(self->db_, "无法读取结果库");
            return nullptr;
        }
        version = v.Int(0);
    }
    // A fresh file has application_id 0 and user_version 0, so these checks would refuse it; they
    // apply only to a file that already had content.
    if (!fresh) {
        if (appId != kApplicationId) {
            *why = path + "：是别的程序的 SQLite 数据库，不是 Velquor 的结果库，没有改动它";
            return nullptr;
        }
        if (version > kVersion) {
            *why = path + "：是更新版本的 Velquor 写的结果库（第 " + std::to_string(version)
                + " 版），这个版本读不了，没有改动它";
            return nullptr;
        }
        // Velquor's id but version 0: the id was set and the schema never followed, so the file is
        // left alone.
        if (version < 1) {
            *why = path + "：结果库不完整（没有版本号），没有改动它";
            return nullptr;
        }
    }

    // WAL: readers never wait for the writer, and a commit is one append;
    // FULL: every commit is on the disk before it counts as done.
    {
        Stmt wal(self->db_, "PRAGMA journal_mode=WAL");
        if (!wal.Ok() || wal.Step() != SQLITE_ROW || wal.Bytes(0) != "wal") {
            *why = path + "：" + Why(self->db_, "结果库无法使用预写日志（WAL）");
            return nullptr;
        }
    }
    if (!Exec(self->db_, "PRAGMA synchronous=FULL", why, "无法设置结果库")
        || !Exec(self->db_, "PRAGMA foreign_keys=ON", why, "无法设置结果库")) {
        *why = path + "：" + *why;
        return nullptr;
    }

    if (fresh) {
        Transaction t(self->db_);
        if (!t.Begin(why))
            return nullptr;
        // Another process may have made it in between: only an empty file
        // takes the tables.
        Stmt v(self->db_, "PRAGMA user_version");
        if (!v.Ok() || v.Step() != SQLITE_ROW) {
            *why = path + "：" + Why(self->db_, "无法读取结果库");
            return nullptr;
        }
        // Inside BEGIN IMMEDIATE, a 0 here means no other process has written the schema, and none
        // can until the commit.
        if (v.Int(0) == 0) {
            // Schema, id and version go in one transaction, so the version is never set without
            // the tables.
            const std::string setup = std::string(kSchema) + "PRAGMA application_id=" + std::to_string(kApplicationId)
                + ";PRAGMA user_version=" + std::to_string(kVersion) + ";";
            if (!Exec(self->db_, setup.c_str(), why, "无法创建结果库")) {
                *why = path + "：" + *why;
                return nullptr;
            }
        }
        if (!t.Commit(why)) {
            *why = path + "：" + *why;
            return nullptr;
        }
    }
    return self;
}

// False when the file has moved or been made read-only, or when SQLite opened the connection
// read-only.
bool GResultsDb::Writable() const
{
    std::string why;
    return StillThere(&why) && sqlite3_db_readonly(db_, "main") == 0;
}

// Called inside every write transaction, after BEGIN: a file replaced after the open fails the
// device and inode comparison with the values stored in Open.
bool GResultsDb::StillThere(std::string* why) const
{
    // SQLite keeps writing into a file deleted or moved under it (and
    // into a log no one will find): the save would look done and be lost.
    struct stat st;
    if (::stat(where_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<unsigned long long>(st.st_dev) != dev_ || static_cast<unsigned long long>(st.st_ino) != ino_) {
        *why = path_ + "：结果库文件已不在原处（被删除、移走或换掉了），没有保存";
        return false;
    }
    // Made read-only by whoever keeps the batch: the open connection could
    // still write, but the file is meant to stay as it is.
    if ((st.st_mode & 0222) == 0 || ::access(where_.c_str(), W_OK) != 0) {
        *why = path_ + "：结果库文件已是只读，没有保存";
        return false;
    }
    return true;
}

// Empty until SetFormat has run.
std::string GResultsDb::FormatPath() const { return Meta(db_, "format_path"); }
std::string GResultsDb::FormatHash() const { return Meta(db_, "format_hash"); }

// Both keys are upserted in one transaction, so path and hash never disagree in the file.
bool GResultsDb::SetFormat(const std::string& formatPath, const std::string& formatHash, std::string* why)
{
    std::string dummy;
    if (!why)
        why = &dummy;
    Transaction t(db_);
    if (!t.Begin(why))
        return false;
    if (!StillThere(why))
        return false;
    // The pairs refer to the arguments, which outlive the loop.
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>("format_path", formatPath),
             std::pair<const char*, const std::string&>("format_hash", formatHash)}) {
        Stmt s(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        if (!s.Ok() || !s.Bind(1, std::string(key)) || !s.Blob(2, value) || s.Step() != SQLITE_DONE) {
            *why = Why(db_, "无法写入结果库");
            return false;
        }
    }
    return t.Commit(why);
}

// A sheet is keyed by (path, page): a new one is inserted unreviewed; a known one is left alone if
// nothing differs, and otherwise updated with its review kept and its revision raised.
bool GResultsDb::StoreReading(const GSheetResult& r, std::string* why)
{
    std::string dummy;
    if (!why)
        why = &dummy;
    Transaction t(db_);
    if (!t.Begin(why))
        return false;
    if (!StillThere(why))
        return false;
    // Packed once: used both to compare with the stored cells and to write them.
    const std::string cells = PackCells(r.Cells);
    // Column indices below: 0 id, 1 review, 2 reading_changed, 3 record, 4 status, 5 cells, 6
    // hash, 7 format_index, 8 code, 9 letter, 10 detail.
    Stmt find(db_, "SELECT id, review, reading_changed, record, status, cells, hash, format_index, code, letter, detail "
                   "FROM sheet WHERE path = ?1 AND page = ?2");
    if (!find.Ok() || !find.Blob(1, r.Path) || !find.Bind(2, r.Page)) {
        *why = Why(db_, "无法读取结果库");
        return false;
    }
    const int found = find.Step();
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
        *why = Why(db_, "无法读取结果库");
        return false;
    }
    // No row: the sheet is new; review, reading_changed and the corrected columns take their
    // defaults, and revision starts at 1.
    if (found == SQLITE_DONE) {
        Stmt add(db_, "INSERT INTO sheet(path, page, rank, hash, format_index, status, code, letter, detail, record, cells) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        if (!add.Ok() || !add.Blob(1, r.Path) || !add.Bind(2, r.Page) || !add.Bind(3, RankOf(r.Status))
            || !add.Bind(4, r.Hash) || !add.Bind(5, r.FormatIndex) || !add.Bind(6, r.Status) || !add.Bind(7, r.Code)
            || !add.Bind(8, static_cast<unsigned char>(r.Letter)) || !add.Blob(9, r.Detail) || !add.Blob(10, r.Record)
            || !add.Blob(11, cells) || add.Step() != SQLITE_DONE) {
            *why = Why(db_, "无法写入结果库");
            return false;
        }
        return t.Commit(why);
    }

    const std::int64_t id = find.Int(0);
    const GReview review = ReviewOf(find.Int(1));
    const bool wasChanged = find.Int(2) != 0;
    const std::vector<GStoredCell> before = UnpackCells(find.Bytes(5));
    // Only what a person judges counts: record, status and the set of marked cells. A change in a
    // cell's level or its Doubtful flag alone is no different reading.
    const bool readingDiffers = find.Bytes(3) != r.Record || find.Bytes(4) != r.Status || MarksOf(before) != MarksOf(r.Cells);
    // Exactly the stored row: a different level with the same marks makes `same` false but leaves
    // readingDiffers false, so the row is rewritten without the flag.
    const bool same = !readingDiffers && find.Bytes(5) == cells && find.Bytes(6) == r.Hash && find.Int(7) == r.FormatIndex
        && find.Bytes(8) == r.Code && find.Int(9) == static_cast<unsigned char>(r.Letter) && find.Bytes(10) == r.Detail;
    // Read again as before: nothing changes, and no window editing the
    // sheet is told of a conflict that is none.
    if (same)
        return t.Commit(why);
    // The flag stays until the person looks again: a third reading like
    // the second still differs from what the person saw.
    const bool changed = wasChanged || (review != GReview::None && readingDiffers);
    // The review columns and any correction stay as they are; the revision rises, so a window
    // holding the old one gets Conflict when it saves.
    Stmt put(db_, "UPDATE sheet SET rank = ?2, hash = ?3, format_index = ?4, status = ?5, code = ?6, letter = ?7, "
                  "detail = ?8, record = ?9, cells = ?10, reading_changed = ?11, revision = revision + 1 WHERE id = ?1");
    if (!put.Ok() || !put.Bind(1, id) || !put.Bind(2, RankOf(r.Status)) || !put.Bind(3, r.Hash)
        || !put.Bind(4, r.FormatIndex) || !put.Bind(5, r.Status) || !put.Bind(6, r.Code)
        || !put.Bind(7, static_cast<unsigned char>(r.Letter)) || !put.Blob(8, r.Detail) || !put.Blob(9, r.Record)
        || !put.Blob(10, cells) || !put.Bind(11, changed ? 1 : 0) || put.Step() != SQLITE_DONE) {
        *why = Why(db_, "无法写入结果库");
        return false;
    }
    return t.Commit(why);
}

// An error partway through ends the loop, and the rows read so far are returned.
std::vector<GSheetSummary> GResultsDb::List() const
{
    std::vector<GSheetSummary> rows;
    // The same order as the sheet_order index, whose columns hold every one selected here.
    Stmt s(db_, (std::string("SELECT ") + kSummaryColumns + " FROM sheet ORDER BY rank, path, page").c_str());
    if (!s.Ok())
        return rows;
    while (s.Step() == SQLITE_ROW) {
        rows.emplace_back();
        FillSummary(s, &rows.back());
    }
    return rows;
}

// Any status other than "ok" or "doubtful" counts as Failed; Total counts each row once, whatever
// its review.
GResultsDb::Counts GResultsDb::Count() const
{
    Counts c;
    Stmt s(db_, "SELECT status, review, count(*) FROM sheet GROUP BY status, review");
    if (!s.Ok())
        return c;
    while (s.Step() == SQLITE_ROW) {
        const std::string status = s.Bytes(0);
        const GReview review = ReviewOf(s.Int(1));
        const int n = static_cast<int>(s.Int(2));
        (status == "ok" ? c.Ok : status == "doubtful" ? c.Doubtful : c.Failed) += n;
        if (review == GReview::Accepted)
            c.Reviewed += n;
        else if (review == GReview::Corrected)
            c.Corrected += n;
        c.Total += n;
    }
    return c;
}

// On any failure *row is left untouched.
bool GResultsDb::Get(std::int64_t id, GSheetRow* row) const
{
    Stmt s(db_, (std::string("SELECT ") + kSummaryColumns
                    + ", hash, format_index, detail, record, cells, corrected_record, corrected_marks, changed_cells, "
                      "reviewed_by, reviewed_at, revision FROM sheet WHERE id = ?1")
                    .c_str());
    if (!s.Ok() || !s.Bind(1, id) || s.Step() != SQLITE_ROW)
        return false;
    // Filled in a local copy and moved out only at the end, so a caller's row never ends up half
    // filled.
    GSheetRow r;
    FillSummary(s, &r);
    r.Hash = s.Bytes(8);
    r.FormatIndex = static_cast<int>(s.Int(9));
    r.Detail = s.Bytes(10);
    r.Record = s.Bytes(11);
    r.Cells = UnpackCells(s.Bytes(12));
    r.CorrectedRecord = s.Bytes(13);
    r.CorrectedMarks = UnpackPairs(s.Bytes(14));
    r.ChangedCells = UnpackPairs(s.Bytes(15));
    r.ReviewedBy = s.Bytes(16);
    r.ReviewedAt = s.Bytes(17);
    r.Revision = s.Int(18);
    *row = std::move(r);
    return true;
}

namespace {

// Inside a change's transaction: the row's revision, checked against the
// one the caller began from.
GResultsDb::Save CheckRevision(sqlite3* db, std::int64_t id, std::int64_t revision, bool force, std::int64_t* review,
    std::string* why)
{
    // Runs inside the caller's BEGIN IMMEDIATE, so the revision read here cannot change before the
    // commit.
    Stmt s(db, "SELECT revision, review FROM sheet WHERE id = ?1");
    if (!s.Ok() || !s.Bind(1, id)) {
        *why = Why(db, "无法读取结果库");
        return GResultsDb::Save::Failed;
    }
    const int rc = s.Step();
    if (rc == SQLITE_DONE) {
        *why = "结果库里没有这张答题卡";
        return GResultsDb::Save::NoSuchSheet;
    }
    if (rc != SQLITE_ROW) {
        *why = Why(db, "无法读取结果库");
        return GResultsDb::Save::Failed;
    }
    *review = s.Int(1);
    // Example: a window opened the sheet at revision 3 and a new reading raised it to 4, so the
    // save is refused unless forced.
    if (s.Int(0) != revision && !force) {
        *why = "这张答题卡在别处已经改过（另一个窗口保存过，或者重新读过）";
        return GResultsDb::Save::Conflict;
    }
    return GResultsDb::Save::Done;
}

// -1 when the row cannot be read.
std::int64_t RevisionOf(sqlite3* db, std::int64_t id)
{
    Stmt s(db, "SELECT revision FROM sheet WHERE id = ?1");
    return s.Ok() && s.Bind(1, id) && s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

} // namespace

// Order: lock, check the file is still in place, check the revision, write, read the new revision,
// run the hook, then commit; newRevision is set only after the commit succeeds.
GResultsDb::Save GResultsDb::ChangeRow(std::int64_t id, std::int64_t revision, bool force,
    std::int64_t* newRevision, std::string* why, const std::function<bool(std::int64_t review)>& write)
{
    std::string dummy;
    if (!why)
        why = &dummy;
    Transaction t(db_);
    if (!t.Begin(why))
        return Save::Failed;
    if (!StillThere(why))
        return Save::Failed;
    std::int64_t review = 0;
    if (const Save s = CheckRevision(db_, id, revision, force, &review, why); s != Save::Done)
        return s;
    // The writer returns false on any SQLite failure, so the message comes from the connection.
    if (!write(review)) {
        *why = Why(db_, "无法写入结果库");
        return Save::Failed;
    }
    // Read before the commit, under the same lock: it is exactly the revision this change wrote.
    const std::int64_t now = RevisionOf(db_, id);
    // When set, runs while the write lock is still held, just before the commit.
    if (insideSave_)
        insideSave_();
    if (!t.Commit(why))
        return Save::Failed;
    if (newRevision)
        *newRevision = now;
    return Save::Done;
}

GResultsDb::Save GResultsDb::SaveCorrection(std::int64_t id, std::int64_t revision,
    const std::vector<std::pair<int, int>>& marks, const std::string& record,
    const std::vector<std::pair<int, int>>& changed, bool force, std::int64_t* newRevision, std::string* why)
{
    // The current review is ignored: a correction always sets review 2, replacing an acceptance,
    // and clears reading_changed, since the person has now seen this reading.
    return ChangeRow(id, revision, force, newRevision, why, [&](std::int64_t) {
        Stmt put(db_, "UPDATE sheet SET review = 2, corrected_record = ?2, corrected_marks = ?3, changed_cells = ?4, "
                      "reviewed_by = ?5, reviewed_at = ?6, reading_changed = 0, revision = revision + 1 WHERE id = ?1");
        return put.Ok() && put.Bind(1, id) && put.Blob(2, record) && put.Blob(3, PackPairs(marks))
            && put.Blob(4, PackPairs(changed)) && put.Blob(5, reviewer_) && put.Bind(6, NowUtc())
            && put.Step() == SQLITE_DONE;
    });
}

GResultsDb::Save GResultsDb::Accept(std::int64_t id, std::int64_t revision, bool force, std::int64_t* newRevision,
    std::string* why)
{
    // Gets the review read under the lock, so the choice below cannot race another window's save.
    return ChangeRow(id, revision, force, newRevision, why, [&](std::int64_t review) {
        // A corrected sheet accepted stays corrected: what is accepted is the
        // record as it stands, and who corrected it, and when, stay with it.
        if (review == 2) {
            // Only the flag is cleared and the revision raised; review 2 and the corrector's name
            // and time are kept.
            Stmt put(db_, "UPDATE sheet SET reading_changed = 0, revision = revision + 1 WHERE id = ?1");
            return put.Ok() && put.Bind(1, id) && put.Step() == SQLITE_DONE;
        }
        Stmt put(db_, "UPDATE sheet SET review = 1, reviewed_by = ?2, reviewed_at = ?3, reading_changed = 0, "
                      "revision = revision + 1 WHERE id = ?1");
        return put.Ok() && put.Bind(1, id) && put.Blob(2, reviewer_) && put.Bind(3, NowUtc())
            && put.Step() == SQLITE_DONE;
    });
}

// One header line and one line per sheet, in list order, as CSV or TSV; any read error returns an
// empty string, dropping the lines already built.
std::string GResultsDb::Export(bool csv, std::string* why) const
{
    static const char* const columns[] = {"file", "format", "record", "state", "status", "code"};
    std::string out;
    if (csv)
        out += "\xEF\xBB\xBF"; // a spreadsheet on a Chinese Windows takes CSV without it for GBK
    // Each field is escaped for its format: quoted as needed for CSV, or with control characters
    // and backslashes as \xHH for TSV.
    auto line = [&](const std::string (&fields)[6]) {
        for (int i = 0; i < 6; ++i) {
            if (i)
                out += csv ? ',' : '\t';
            out += csv ? CsvField(fields[i]) : TsvField(fields[i]);
        }
        out += '\n';
    };
    // The header goes through the same escaping; these names contain nothing it changes.
    line({columns[0], columns[1], columns[2], columns[3], columns[4], columns[5]});
    // One statement: the export is one consistent picture of the database
    // even while another window saves.
    Stmt s(db_, (std::string("SELECT ") + kSummaryColumns
                    + ", record, corrected_record FROM sheet ORDER BY rank, path, page")
                    .c_str());
    auto failed = [&] {
        if (why)
            *why = Why(db_, "无法读取结果库");
        return std::string();
    };
    if (!s.Ok())
        return failed();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        GSheetSummary r;
        FillSummary(s, &r);
        // Indices 8 and 9 are the columns added after the summary: record as read, and
        // corrected_record.
        const std::string record = r.Review == GReview::Corrected ? s.Bytes(9) : s.Bytes(8);
        // A sheet accepted as read and since read otherwise: the record is
        // the new reading, which no person has seen.
        const GReview state = r.Review == GReview::Accepted && r.ReadingChanged ? GReview::None : r.Review;
        // The letter is a single GBK byte, turned into text; 0 leaves the format column empty. The
        // record goes through RecordText, just as --read writes it.
        line({r.Name(), r.Letter ? GbkToUtf8(std::string(1, r.Letter)) : std::string(), RecordText(record),
            ReviewWord(state), r.Status, r.Code});
    }
    // Any end other than SQLITE_DONE means the step failed partway through, and the export as a
    // whole fails.
    if (rc != SQLITE_DONE)
        return failed();
    return out;
}
