// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// `velquor --read FORMAT.fom SCAN...`: filled sheets read as the reader would
// read them, one line per sheet on stdout, in the order the sheets were given.
//
// SCAN is an image file, a folder (its image files, sorted by name; with -r
// its folders too) or "-" (one path per line on stdin). A PDF or a TIFF of
// several pages is a sheet per page, named "file.pdf#3". Each line holds,
// tab-separated (or as CSV with --csv): the sheet's name, the format letter
// reported, the record, the status ("ok", "doubtful", "failed"), the reason's
// code ("-" when ok), the overlay written and the questions in doubt or the
// reason, in Chinese. Exit code 0 when every sheet is ok, 1 when any is not,
// 2 when the input cannot be used at all.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

struct TReadOptions {
    QString Format;        // the format file
    QStringList Scans;     // as given: files, folders, "-"
    bool Csv = false;
    QString OverlayDir;    // empty: no overlays
    int Jobs = 1;
    QString Blank;         // the blank card's image; empty: estimated per sheet
    bool Strict = false;
    bool Header = false;   // a first line naming the columns
    bool Recurse = false;  // -r: folders within folders
    QString SkipDone;      // an earlier output: the sheets it lists are not read again
    QString Db;            // the results database every sheet read is also stored in; empty: none
};

// The columns' names, as --header writes them.
extern const char* const kReadColumns[7];

// Runs the batch; lines to stdout, progress (on a terminal) and errors to stderr.
int RunRead(const TReadOptions& options);

// The same over other streams, for the tests: `in` lists the paths for "-".
int RunRead(const TReadOptions& options, std::FILE* in, std::FILE* out, std::FILE* err);

// Reads options.Scans against options.Format into the results database at
// `dbPath` (created when missing), as `--read --db` does, without writing
// lines anywhere. `step(done, total)` is called after each sheet from the
// calling thread; returning false stops after that sheet (what was read
// stays stored). 0: every sheet ok, 1: some not ok, 2: nothing could be
// done (`*error` says why, in Chinese).
int ReadIntoResults(const TReadOptions& options, const QString& dbPath,
    const std::function<bool(int done, int total)>& step, QString* error);

// Why `dbPath` may not be the results database of a batch read by
// `format`: it names the format file or its side file (however spelled,
// through a linked folder too). Empty when it may.
QString DatabaseClash(const QString& dbPath, const QString& format);
