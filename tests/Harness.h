// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the window, backdrop and command-line tests share around the program
// under test: a scratch folder of their own, and child processes (the built
// program, the test binary itself, or a piece of a test forked off) that end by
// a deadline and hand back how they ended and what they said.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <sys/resource.h>

// ---- files ------------------------------------------------------------------

// The whole of a file, or nothing when it cannot be read.
QByteArray ReadFile(const QString& path);

// Writes `bytes` to `path`, making the folders on the way. The path, or an
// empty string when a step failed; inside a test the failure also fails the
// test, naming the path and why, as each helper below does.
QString WriteFile(const QString& path, const QByteArray& bytes);
// A symbolic link at `path` pointing to `target` as given (relative or not,
// existing or not).
bool MakeLink(const QString& path, const QString& target);
// A second name `path` for the file `existing`.
bool MakeHardLink(const QString& path, const QString& existing);
// A named pipe at `path`.
bool MakePipe(const QString& path);

// A scratch folder under the system's temporary folder, removed at the end
// unless the test that made it failed: then it is kept and its path printed,
// so that what the program wrote there can be looked at. A folder that lives
// through several tests (a test class's member) hears of each failure from
// the class's cleanup() slot calling KeepIfFailed().
class TScratch : public QTemporaryDir {
public:
    explicit TScratch(const QString& tag = QString());
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    // Keeps the folder when the current test has failed, and says where it is.
    void KeepIfFailed();

    // The helpers above, by a name inside the folder ("sub/card.fom").
    QString Write(const QString& name, const QByteArray& bytes) const { return WriteFile(filePath(name), bytes); }
    bool Link(const QString& name, const QString& target) const { return MakeLink(filePath(name), target); }
    bool HardLink(const QString& name, const QString& existing) const
    {
        return MakeHardLink(filePath(name), filePath(existing));
    }
    bool Pipe(const QString& name) const { return MakePipe(filePath(name)); }
    // An empty folder `name`, made afresh: whatever an earlier test or row
    // left there is removed. Its path, or an empty string.
    QString Folder(const QString& name) const;

private:
    bool kept_ = false;
};

// ---- child processes --------------------------------------------------------

// How a child process ended and what it said.
struct Run {
    bool Finished = false; // ended by itself (false: killed at its deadline, crashed, or never started)
    int Code = -1;         // its exit code, when it finished
    QByteArray RawOut, RawErr;
    QString Out, Err;      // the same bytes as UTF-8 text
};

// A program to run: its arguments, what it reads on stdin, changes to the
// environment it inherits, its working folder and its deadline (two
// minutes unless set). Wait() runs it to its end, or kills it at the deadline.
class Command {
public:
    Command(const QString& program, const QStringList& args);
    Command& Input(const QByteArray& bytes);
    // Sets `name` in the child's environment; an empty value removes it.
    Command& Env(const QString& name, const QString& value);
    Command& In(const QString& folder);
    Command& Deadline(int ms);
    // Standard output goes to `path` instead of Run::Out (appended to with QIODevice::Append).
    Command& StdoutTo(const QString& path, QIODevice::OpenMode mode = QIODevice::Truncate);
    Run Wait() const;

private:
    QString program_;
    QStringList args_;
    QByteArray input_;
    QList<QPair<QString, QString>> env_;
    QString folder_, stdoutFile_;
    QIODevice::OpenMode stdoutMode_ = QIODevice::Truncate;
    int deadlineMs_ = 120000;
};

// The test binary itself, with `args` (a test function's name, say).
Command Self(const QStringList& args);

#ifdef VELQUOR_BINARY
// The built program as a script runs it: no display and no platform chosen.
inline Command VelquorCommand(const QStringList& args)
{
    return Command(QStringLiteral(VELQUOR_BINARY), args)
        .Env(QStringLiteral("DISPLAY"), QString())
        .Env(QStringLiteral("WAYLAND_DISPLAY"), QString())
        .Env(QStringLiteral("QT_QPA_PLATFORM"), QString());
}

inline Run Velquor(const QStringList& args, const QByteArray& input = {})
{
    return VelquorCommand(args).Input(input).Wait();
}
#endif

// Runs `body` in a forked child: for limits that must not touch the test
// process itself (a file-size limit standing in for a full disk, another
// user's permissions), and for steps that might hang (opening a named pipe).
// The bytes `body` returns come back as Run::RawOut; the child ends with
// _exit, so neither the test framework nor the leak checker runs twice.
Run RunInChild(const std::function<QByteArray()>& body, int deadlineMs = 20000);

// In a child: writes to regular files stop at `bytes`, as on a full disk; the
// write fails instead of the signal ending the process.
void LimitFileSize(rlim_t bytes);

// In a child running as root: becomes the unprivileged user "nobody", so that
// file permissions hold. Returns false when that is not possible.
bool DropToNobody();
