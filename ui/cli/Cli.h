// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Velquor without a window: checking format files in batches and drawing a
// card to a picture, for scripts and build servers.
//
//   velquor --check FILE...                       problems as FILE:LINE: text
//   velquor --check FILE --card IMAGE | --card A=IMAGE...
//                                                 the same, and the format checked against its scanned blank card
//   velquor --render FILE --format A --out card.png|svg|pdf
//   velquor --read FILE SCAN... [--csv] [--overlay DIR] [--jobs N] [--blank IMAGE] [--strict]
//                                                 filled sheets read, one line each
//   velquor --help | --version
//   velquor --review FILE SCAN... [--db DB] | --review DB
//                                                 the review window of a batch
//   velquor [FILE]                                the editor, opening FILE
#pragma once

#include <QString>
#include <QStringList>

#include "ui/cli/CliRead.h"

struct TCommandLine {
    enum Action { Edit, Check, Render, Read, Review, Help, Version, Bad };
    Action Do = Edit;
    QStringList Files;   // Check: the files; Edit: at most one; Render: one
    QString Format;      // Render: the format letter ("" for the common format)
    QString Out;         // Render: the picture to write
    QString Error;       // Bad: what is wrong, one line
    // Check: scanned blank cards to check the formats against, each "IMAGE"
    // (the first format, as --render draws it) or "A=IMAGE" ("-=IMAGE" the common format).
    QStringList Cards;
    TReadOptions Reading; // Read: the format file, the options; the scans are Files
    // Review: the results database (--db); Files are the format file and its
    // scans, or the database alone.
    QString Database;
};

class TMainWindow;

// The program's arguments without its name.
QStringList ArgumentList(int argc, char** argv);

// Whether ParseCommandLine passes over Qt's own options (-platform NAME,
// -style NAME, -reverse, ...): before the application object has taken them
// out of the arguments, so that help, version, a mistake and the batch
// actions are known without one.
enum class TQtOptions { Refuse, PassOver };

// Reads the arguments (without the program name).
TCommandLine ParseCommandLine(const QStringList& args, TQtOptions qt = TQtOptions::Refuse);

// True when the action runs without a window (it then needs no display).
bool IsBatch(const TCommandLine& cmd);

// Runs a batch action, a mistake, --help or --version; returns the exit code.
// Output goes to stdout and errors to stderr, one line each. Help, version
// and a mistake start no part of Qt's GUI; the other actions make their own
// application object on the offscreen platform (unless one exists), whatever
// display the session names, and keep Qt's notes off stderr. `program` is
// argv[0].
int RunBatch(const TCommandLine& cmd, const char* program = nullptr);

// `velquor FILE`: opens FILE in the window as 打开 does, before the window is
// first shown, so that it comes up once, with the card; what opening has to
// tell (FILE cannot be opened, lines not read) is shown once the event loop
// has put the window on screen.
void OpenFromCommandLine(TMainWindow& window, const TCommandLine& cmd);

// The usage text of --help.
QString UsageText();
