// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The results database of a batch: one row per sheet read, with what the
// reading saw and what a person made of it.
//
// An exam office reads a batch of scans against one format file, then a
// person goes through the doubtful and failed sheets and puts each right on
// the card. Every correction is one SQLite transaction in WAL mode with full
// syncs, so a crash or a power cut loses at most the sheet being edited, and
// reopening the database carries on where the work stopped.
//
// A row is never overwritten blindly: each change bumps the row's revision,
// and a save names the revision it started from. Another window (or a second
// program) that saved the same sheet in between makes the save answer
// Conflict; the caller asks the user and may save again with Force.
//
// Reading the batch again (after the format was edited, or with more scans)
// replaces only the reading. A sheet a person corrected or accepted keeps
// that, and is flagged when its new reading differs from the one the person
// saw.
//
// Nothing here touches the format file, its history or its side file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// One option cell as the reading measured it.
struct GStoredCell {
    int Column = 0, Row = 0; // grid cell of the card read
    double Level = 0;        // 0..15
    bool Marked = false;     // read as marked
    bool Doubtful = false;   // near where the decision turns
    bool operator==(const GStoredCell& o) const;
};

// What a person made of a sheet.
enum class GReview {
    None,      // as read, not yet looked at
    Accepted,  // looked at and accepted as read ("reviewed")
    Corrected, // marks changed by hand ("corrected")
};

// The word an export says for a sheet: "read", "reviewed", "corrected".
const char* ReviewWord(GReview review);

// A sheet as the list shows it: no cells, no record. Cheap for 10,000 rows.
struct GSheetSummary {
    std::int64_t Id = 0;
    std::string Path;     // absolute, as the file system names it (bytes)
    int Page = 0;         // from 1 in a PDF or TIFF of several; 0: one sheet
    std::string Status;   // "ok", "doubtful", "failed"
    std::string Code;     // reason codes as --read writes them; "-" for ok
    char Letter = 0;      // the format letter reported; 0 when none was read
    GReview Review = GReview::None;
    bool ReadingChanged = false; // read again differently since a person saw it
    // "path" or "path#3", as the batch names the sheet.
    std::string Name() const;
};

// A sheet in full.
struct GSheetRow : GSheetSummary {
    std::string Hash;     // hex SHA-256 of the image file's bytes
    int FormatIndex = -1; // which format of the file it was read as: its place in
                          // GFormFile::Cards() (the common format, when there is
                          // one, is 0); -1 none
    std::string Detail;   // UTF-8: the doubts or why it failed
    std::string Record;   // the record as read (bytes as the reader sends them)
    std::vector<GStoredCell> Cells; // every option cell measured, in block order

    // Set once a person corrected the sheet.
    std::string CorrectedRecord;
    std::vector<std::pair<int, int>> CorrectedMarks; // the marks as corrected (column, row)
    std::vector<std::pair<int, int>> ChangedCells;   // the cells whose mark the person toggled
    std::string ReviewedBy; // login name of whoever accepted or corrected it
    std::string ReviewedAt; // UTC, "2026-12-13T21:04:05Z"

    std::int64_t Revision = 0; // bumped by every change of the row

    // The record the batch hands in: the corrected one, else the one read.
    const std::string& FinalRecord() const
    {
        return Review == GReview::Corrected ? CorrectedRecord : Record;
    }
};

// A reading to store: everything the reading decides about one sheet.
struct GSheetResult {
    std::string Path;
    int Page = 0;
    std::string Hash;
    std::string Status, Code, Detail;
    char Letter = 0;
    int FormatIndex = -1;
    std::string Record;
    std::vector<GStoredCell> Cells;
};

class GResultsDb {
public:
    enum class Save { Done, Conflict, NoSuchSheet, Failed };

    ~GResultsDb();

    // Opens or creates the database at `path`. Refuses a path that is a link,
    // not a regular file, or a file that is no Velquor results database.
    static std::unique_ptr<GResultsDb> Open(const std::string& path, std::string* why);

    const std::string& Path() const { return path_; }
    // The format file of the batch, absolute; empty until SetFormat.
    std::string FormatPath() const;
    // The format file's path and the SHA-256 of its bytes when the batch was
    // last read. False with `why` when it cannot be stored.
    bool SetFormat(const std::string& formatPath, const std::string& formatHash, std::string* why);
    std::string FormatHash() const;

    // Stores a reading, one transaction. A new sheet is added; a known one
    // (same path and page) takes the new reading and keeps what a person made
    // of it, flagged ReadingChanged when the record, the status or the marks
    // differ from the reading stored before.
    bool StoreReading(const GSheetResult& result, std::string* why);

    // Every sheet, doubtful and failed first, then by name.
    std::vector<GSheetSummary> List() const;
    // How many sheets have each status, and how many a person dealt with.
    struct Counts {
        int Ok = 0, Doubtful = 0, Failed = 0, Reviewed = 0, Corrected = 0, Total = 0;
    };
    Counts Count() const;
    // One sheet in full; false when there is none with that id.
    bool Get(std::int64_t id, GSheetRow* row) const;

    // A person's correction of sheet `id`, begun from revision `revision`:
    // the marks now on the card and the record they read. `changed` lists
    // the cells toggled against the reading. Conflict when the row changed
    // since `revision` (another window saved it) and `force` is false.
    // `*newRevision` takes the row's revision after a Done.
    Save SaveCorrection(std::int64_t id, std::int64_t revision,
        const std::vector<std::pair<int, int>>& marks, const std::string& record,
        const std::vector<std::pair<int, int>>& changed, bool force,
        std::int64_t* newRevision, std::string* why);
    // Accepts sheet `id` as it stands (read, or as corrected).
    Save Accept(std::int64_t id, std::int64_t revision, bool force,
        std::int64_t* newRevision, std::string* why);

    // The final records, one line per sheet in the List order: columns
    // file, format, record, state (read/reviewed/corrected), status, code.
    // TSV (fields escaped as --read escapes them) or CSV with a byte-order
    // mark (RFC 4180). The caller writes it through a safe save. A sheet
    // accepted and read otherwise since is "read": no person saw its record.
    // Empty, with `why`, when the database could not be read to its end: a
    // results file cut short must never be handed in as whole.
    std::string Export(bool csv, std::string* why = nullptr) const;

    // For the crash tests: called inside a correction's transaction, after
    // the row was written and before the commit.
    void SetInsideSaveHook(std::function<void()> hook) { insideSave_ = std::move(hook); }

    // Whether a change could be saved now: the file is still where it was
    // opened, may be written, and SQLite did not open it read-only.
    bool Writable() const;

    // The login name stored with a correction; tests may set another.
    void SetReviewer(const std::string& name) { reviewer_ = name; }

private:
    GResultsDb() = default;
    // Before every change: the path still names the file this connection
    // has open, and that file may still be written. False with why.
    bool StillThere(std::string* why) const;
    // One change of sheet `id` as one transaction: the file still there,
    // the revision checked, `write` given the row's review state, the
    // commit. Shared by every save a person makes.
    Save ChangeRow(std::int64_t id, std::int64_t revision, bool force, std::int64_t* newRevision,
        std::string* why, const std::function<bool(std::int64_t review)>& write);
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string where_;          // path_ made absolute when opened
    unsigned long long dev_ = 0, ino_ = 0; // the file opened
    std::string reviewer_;
    std::function<void()> insideSave_;
};

// Hex SHA-256 of `size` bytes.
std::string Sha256Hex(const void* data, std::size_t size);
