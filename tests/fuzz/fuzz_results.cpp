// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The results database of a batch under a random day's work: readings stored
// and stored again, corrections and acceptances from two windows on the one
// file, some begun from a revision another window has since saved over,
// windows closed and opened again, exports taken at any moment.
//
// A model in memory says what every sheet must hold. After each step every
// sheet is read back through both windows and must match it whole; a save
// begun from an old revision must be refused untouched unless forced; and
// both exports must read back, line by line and field by field, as the
// sheets' final records in the list's order, whatever bytes the names and
// records hold (tabs, line breaks, quotes, backslashes, bytes that are no
// text).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "batch/Fields.h"
#include "batch/Results.h"

namespace {

// Aborts rather than returning, so a failed property ends the run at once and the fuzzer keeps the
// input that caused it; the message names the property.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

using Cells = std::vector<GStoredCell>;
using Pairs = std::vector<std::pair<int, int>>;

// The model's view of one stored sheet, kept in a map keyed by (Path, Page). Its fields mirror
// what CheckRow compares against a GSheetRow. An empty Path means the entry was only just created
// by the map's operator[], since PathOf never returns an empty name.
struct Sheet {
    std::string Path;
    int Page = 0;
    std::string Status, Code, Detail, Record, Hash;
    char Letter = 0;
    int FormatIndex = -1;
    Cells Read;
    GReview Review = GReview::None;
    // Set when a reviewed sheet is stored again with a different record, status or set of marks;
    // cleared by every save that a review completes.
    bool ReadingChanged = false;
    std::string CorrectedRecord;
    Pairs CorrectedMarks, Changed;

    // Page 0 gives the bare path, and any other page is appended after '#': page 2 of
    // "/scans/a.jpg" becomes "/scans/a.jpg#2". Both exports are checked against this name.
    std::string Name() const { return Page ? Path + "#" + std::to_string(Page) : Path; }
    // Only a correction replaces the record as read. An acceptance leaves Record as the final
    // record.
    const std::string& Final() const { return Review == GReview::Corrected ? CorrectedRecord : Record; }
    // What the export says: a sheet accepted as read and read otherwise
    // since is "read" again, for no person has seen its record.
    GReview Exported() const { return Review == GReview::Accepted && ReadingChanged ? GReview::None : Review; }
    // "ok" ranks 1, while "doubtful" and "failed" both rank 0, so in the sorted list every sheet
    // that is not ok comes before every ok one.
    int Rank() const { return Status == "ok" ? 1 : 0; }
};

// Collects (Column, Row) for each marked cell, in the cells' order. Because only marks are
// compared, a new reading that changes only levels or the doubtful flag does not count as
// different.
Pairs MarksOf(const Cells& cells)
{
    Pairs marks;
    for (const GStoredCell& c : cells)
        if (c.Marked)
            marks.emplace_back(c.Column, c.Row);
    return marks;
}

// A folder of our own for the run's database; each input starts afresh.
const std::string& Folder()
{
    // The static is set up once per process, on the first call, and then shared by every input.
    // mkdtemp fills in the XXXXXX in place; /dev/shm is used when it is writable, and /tmp
    // otherwise.
    static const std::string folder = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string t = std::string(base) + "/velquor-fuzz-results-XXXXXX";
        Check(mkdtemp(t.data()) != nullptr, "a folder for the database");
        return t;
    }();
    return folder;
}

std::string Bytes(FuzzedDataProvider& in, std::size_t most)
{
    // The length is drawn first, in 0..most, and then that many bytes are taken. If the input runs
    // short, fewer bytes come back.
    return in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, most));
}

// The names a batch may meet: plain, with a folder, and with the bytes that
// break lines and fields.
std::string PathOf(FuzzedDataProvider& in)
{
    static const char* const names[] = {"/scans/a.jpg", "/scans/b.jpg", "/s/t\tab.jpg", "/s/line\nbreak.jpg",
        "/s/q\"uote,comma.jpg", "/s/back\\slash.jpg", "/s/ lead and trail .jpg", "/s/\xff\xfe.jpg"};
    // Half the time one of the eight fixed names is used; the range 0..7 covers the array exactly.
    // Otherwise the name is "/x/" followed by up to six arbitrary bytes.
    if (in.ConsumeBool())
        return names[in.ConsumeIntegralInRange<int>(0, 7)];
    return "/x/" + Bytes(in, 6);
}

Cells CellsOf(FuzzedDataProvider& in)
{
    Cells cells;
    // Builds up to four cells. Row is the cell's index, so rows never repeat within one reading,
    // but columns (0..3) may. Level is drawn in tenths: a draw of 57 gives 5.7, and the range is
    // 0.0 to 15.0.
    const int n = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n; ++i) {
        GStoredCell c;
        c.Column = in.ConsumeIntegralInRange<int>(0, 3);
        c.Row = i;
        c.Level = in.ConsumeIntegralInRange<int>(0, 150) / 10.0;
        c.Marked = in.ConsumeBool();
        c.Doubtful = in.ConsumeBool();
        cells.push_back(c);
    }
    return cells;
}

// Finds the model's sheet by path and page in this window's list, then compares every field. The
// corrected fields are checked only for corrected sheets, and the reviewer and time only for
// reviewed ones.
void CheckRow(GResultsDb& db, const Sheet& want)
{
    for (const GSheetSummary& s : db.List()) {
        if (s.Path != want.Path || s.Page != want.Page)
            continue;
        GSheetRow row;
        Check(db.Get(s.Id, &row), "a listed sheet can be read");
        Check(row.Status == want.Status && row.Code == want.Code && row.Detail == want.Detail, "the reading's words");
        Check(row.Record == want.Record && row.Hash == want.Hash, "the record as read, the image's hash");
        Check(row.Letter == want.Letter && row.FormatIndex == want.FormatIndex, "the format read");
        Check(row.Cells == want.Read, "every cell's level and mark");
        Check(row.Review == want.Review, "what a person made of the sheet");
        Check(row.ReadingChanged == want.ReadingChanged, "the flag of a reading changed since a person saw it");
        if (want.Review == GReview::Corrected) {
            Check(row.CorrectedRecord == want.CorrectedRecord, "the corrected record");
            Check(row.CorrectedMarks == want.CorrectedMarks && row.ChangedCells == want.Changed, "the corrected marks");
        }
        if (want.Review != GReview::None)
            Check(!row.ReviewedBy.empty() && !row.ReviewedAt.empty(), "who and when");
        Check(row.FinalRecord() == want.Final(), "the final record");
        return;
    }
    // Reached only when no listed summary matched the model's path and page.
    Check(false, "every sheet stored is listed");
}

// The model's sheets in the list's order: in doubt first, then by name.
std::vector<const Sheet*> Ordered(const std::map<std::pair<std::string, int>, Sheet>& sheets)
{
    // The map yields its sheets in (Path, Page) order. The sort then moves every sheet that is not
    // ok to the front: a doubtful "/scans/b.jpg" comes before an ok "/scans/a.jpg".
    std::vector<const Sheet*> order;
    for (const auto& [key, s] : sheets)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Sheet* a, const Sheet* b) {
        return std::make_tuple(a->Rank(), a->Path, a->Page) < std::make_tuple(b->Rank(), b->Path, b->Page);
    });
    return order;
}

// RFC 4180 read back: rows of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, a doubled quote stands for one literal quote and a single quote closes
        // the field. Commas and line breaks inside quotes stay in the field.
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        // `any` records that unquoted bytes, or an opening quote, have been seen since the last
        // line break. Only a '\n' outside quotes ends a row and clears it.
        any = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    // The text passes only if it ends on a line break outside quotes. Any trailing bytes after the
    // last '\n' leave `any` set.
    Check(!quoted && !any, "the CSV export ends its last line");
    return rows;
}

void CheckExports(GResultsDb& db, const std::map<std::pair<std::string, int>, Sheet>& sheets)
{
    // Both exports must list the sheets in the same order that Ordered gives.
    const std::vector<const Sheet*> order = Ordered(sheets);
    // Tab-separated: one line per sheet after the header, six fields each.
    const std::string tsv = db.Export(false);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits on '\n'. After the loop, `from` sits one past the last break, so `from == size` means
    // the text ends with a line break. This only holds if names that contain line breaks are
    // escaped by the export.
    for (std::size_t at; (at = tsv.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(tsv.substr(from, at - from));
    Check(from == tsv.size(), "the TSV export ends its last line");
    // One header line plus one line per sheet.
    Check(lines.size() == order.size() + 1, "one TSV line per sheet");
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::vector<std::string> fields;
        std::size_t f = 0;
        const std::string& line = lines[i + 1];
        for (std::size_t at; (at = line.find('\t', f)) != std::string::npos; f = at + 1)
            fields.push_back(line.substr(f, at - f));
        // The rest of the line after its last tab is the final field, so five tabs give six
        // fields. Fields 1 and 5 are not compared.
        fields.push_back(line.substr(f));
        Check(fields.size() == 6, "six TSV fields");
        // The expected value goes through TsvField too. The test therefore requires the export to
        // agree with TsvField; it does not fix any particular escaping.
        Check(fields[0] == TsvField(order[i]->Name()), "the TSV line's sheet, in the list's order");
        Check(fields[2] == TsvField(RecordText(order[i]->Final())), "the TSV line's final record");
        // The state is compared with Exported(), not Review, so an acceptance overtaken by a new
        // reading must show as not reviewed.
        Check(fields[3] == ReviewWord(order[i]->Exported()), "the TSV line's state");
        Check(fields[4] == order[i]->Status, "the TSV line's status");
    }
    // CSV: a byte-order mark, then the same rows.
    const std::string csv = db.Export(true);
    Check(csv.compare(0, 3, "\xEF\xBB\xBF") == 0 && csv.compare(3, 3, "\xEF\xBB\xBF") != 0, "one byte-order mark");
    // The byte-order mark is dropped before parsing. CSV fields are compared raw, because ParseCsv
    // has already undone the quoting.
    const auto rows = ParseCsv(csv.substr(3));
    Check(rows.size() == order.size() + 1, "one CSV row per sheet");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& r = rows[i + 1];
        Check(r.size() == 6, "six CSV fields");
        Check(r[0] == order[i]->Name(), "the CSV row's sheet, in the list's order");
        Check(r[2] == RecordText(order[i]->Final()), "the CSV row's final record");
        Check(r[3] == ReviewWord(order[i]->Exported()), "the CSV row's state");
    }
}

// Each window is its own GResultsDb on the same file, with its own reviewer name. If a database
// fails to open, the run aborts.
std::unique_ptr<GResultsDb> OpenAt(const std::string& path, const char* who)
{
    std::string why;
    auto db = GResultsDb::Open(path, &why);
    Check(db != nullptr, "the database opens");
    db->SetReviewer(who);
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Each input reuses the same path. The database and its sidecar files are unlinked first, so
    // every input starts from an empty database.
    const std::string path = Folder() + "/results.db";
    for (const char* end : {"", "-wal", "-shm", "-journal"})
        unlink((path + end).c_str());
    std::unique_ptr<GResultsDb> windows[2] = {OpenAt(path, "one"), OpenAt(path, "two")};
    std::map<std::pair<std::string, int>, Sheet> sheets;
    std::string why;

    // Runs at most 24 steps and stops early when the input is used up. Each step picks one of the
    // two windows and one of five actions.
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        GResultsDb& db = *windows[in.ConsumeIntegralInRange<int>(0, 1)];
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: { // a reading stored, new or again
            GSheetResult r;
            r.Path = PathOf(in);
            r.Page = in.ConsumeIntegralInRange<int>(0, 2);
            // The hash is computed from the path bytes, so a given path always stores the same
            // hash.
            r.Hash = Sha256Hex(r.Path.data(), r.Path.size());
            static const char* const words[] = {"ok", "doubtful", "failed"};
            r.Status = words[in.ConsumeIntegralInRange<int>(0, 2)];
            r.Code = r.Status == "ok" ? "-" : in.ConsumeBool() ? "near-threshold" : "no-track";
            r.Detail = Bytes(in, 4);
            r.Letter = in.ConsumeBool() ? static_cast<char>(in.ConsumeIntegralInRange<int>('A', 'Z')) : 0;
            r.FormatIndex = in.ConsumeIntegralInRange<int>(-1, 2);
            r.Record = Bytes(in, 8);
            r.Cells = CellsOf(in);
            Check(db.StoreReading(r, &why), "a reading is stored");
            // operator[] inserts an empty Sheet for a key it has not seen; the empty Path then
            // marks the sheet as new.
            Sheet& s = sheets[{r.Path, r.Page}];
            const bool known = !s.Path.empty();
            // Storing a reviewed sheet again flags it only if the record, status or marks changed.
            // Differences in code, detail, letter, format or levels leave the flag as it was.
            const bool differs = known
                && (s.Record != r.Record || s.Status != r.Status || MarksOf(s.Read) != MarksOf(r.Cells));
            if (known && s.Review != GReview::None && differs)
                s.ReadingChanged = true;
            s.Path = r.Path;
            s.Page = r.Page;
            s.Hash = r.Hash;
            s.Status = r.Status;
            s.Code = r.Code;
            s.Detail = r.Detail;
            s.Letter = r.Letter;
            s.FormatIndex = r.FormatIndex;
            s.Record = r.Record;
            s.Read = r.Cells;
            break;
        }
        case 1:   // a correction
        case 2: { // an acceptance
            // Cases 1 and 2 share this code. The drawn bool, not the case number, decides between
            // a correction and an acceptance.
            const bool correct = in.ConsumeBool();
            if (sheets.empty())
                break;
            auto it = sheets.begin();
            std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, sheets.size() - 1));
            Sheet& s = it->second;
            GSheetRow row;
            std::int64_t id = 0;
            // The id is looked up in this window's list; an id of 0 means the sheet was not found
            // there.
            for (const GSheetSummary& sum : db.List())
                if (sum.Path == s.Path && sum.Page == s.Page)
                    id = sum.Id;
            Check(id != 0 && db.Get(id, &row), "the sheet to review is there");
            // Begun before another window's save: the revision is old.
            const bool stale = row.Revision > 1 && in.ConsumeBool();
            const bool force = in.ConsumeBool();
            const std::int64_t from = stale ? row.Revision - 1 : row.Revision;
            Pairs marks, changed;
            // A cell goes into `marks` when its mark as read differs from whether it was toggled.
            // A cell that was marked and is toggled is left out of `marks` but listed in
            // `changed`. For an acceptance nothing is toggled and no toggle bytes are consumed.
            for (const GStoredCell& c : s.Read) {
                const bool toggled = correct && in.ConsumeBool();
                if (c.Marked != toggled)
                    marks.emplace_back(c.Column, c.Row);
                if (toggled)
                    changed.emplace_back(c.Column, c.Row);
            }
            const std::string record = Bytes(in, 8);
            std::int64_t now = 0;
            const GResultsDb::Save got = correct
                ? db.SaveCorrection(id, from, marks, record, changed, force, &now, &why)
                : db.Accept(id, from, force, &now, &why);
            // An unforced stale save must be refused. The model stays as it was, and the checks
            // after the step confirm that the database did too.
            if (stale && !force) {
                Check(got == GResultsDb::Save::Conflict, "a save begun from an old revision is refused");
                break;
            }
            Check(got == GResultsDb::Save::Done, "a save from the sheet's revision is done");
            // `now` returns the new revision, which must be above the revision that was read. A
            // forced stale save also counts as done.
            Check(now > row.Revision, "a save moves the revision on");
            if (correct) {
                s.Review = GReview::Corrected;
                s.CorrectedRecord = record;
                s.CorrectedMarks = marks;
                s.Changed = changed;
            } else if (s.Review != GReview::Corrected) {
                s.Review = GReview::Accepted;
            }
            s.ReadingChanged = false;
            break;
        }
        case 3: { // a window closed and opened again
            const int w = in.ConsumeIntegralInRange<int>(0, 1);
            // The old handle is released before the new one opens. The reviewer name is restored
            // from the window's index.
            windows[w].reset();
            windows[w] = OpenAt(path, w ? "two" : "one");
            break;
        }
        case 4:
            CheckExports(db, sheets);
            break;
        }
        // After every step, both windows must count and show every sheet, so a save made through
        // one window must be visible through the other.
        for (auto& w : windows) {
            const GResultsDb::Counts n = w->Count();
            Check(n.Total == static_cast<int>(sheets.size()), "every sheet counted once");
            for (const auto& [key, s] : sheets)
                CheckRow(*w, s);
        }
    }
    // One last check of both exports, read through the first window.
    CheckExports(*windows[0], sheets);
    return 0;
}
