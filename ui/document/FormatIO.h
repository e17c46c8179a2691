// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing format files safely, for the window and the command
// line alike: only regular, readable files of a sane size are read, and a
// write replaces its target only when every byte reached the disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

class GFormFile;
struct GRefusedLine;

// The largest file the reader takes is well under 1 MiB; anything past this
// is not a format file, and reading it whole would only exhaust the editor.
constexpr qint64 MaxFormatFileBytes = qint64(16) << 20;

// What a file on disk looked like when the editor last read or wrote it, so
// that a change made by another program since then can be told.
struct TDiskStamp {
    QString Path; // empty: nothing is known
    qint64 Size = -1;
    qint64 ModifiedNs = 0; // modification time in nanoseconds
    QByteArray Digest;     // of the content
};

// Reads and loads a format file as 打开 does: false with the reason in `why`
// when it cannot be read or holds lines of which none is a command. `stamp`,
// when given, describes the bytes that were read.
bool LoadFormatFile(const QString& path, GFormFile& file, QString& why, TDiskStamp* stamp = nullptr);

// Writes `bytes` to `path`, whole or not at all, and keeps what makes the
// file the same file: a symbolic link stays a link (the file it points to is
// written), hard links stay linked, and owner, group, mode and extended
// attributes stay. A new file, or one whose identity a rename keeps, is
// written to a temporary file that replaces it; any other is written in
// place after a checked backup copy, which puts the old content back when the
// write fails. A target that is not a regular file (a folder, a pipe, a
// device, a link to one of them) is never touched. Write, flush and commit
// are each checked; on any failure the target keeps its old content and the
// message for the user is returned: what failed on its first line, the
// system's reason in words on its second. Empty when the file was written;
// then `written`, when given, describes the file now on disk.
QString WriteFileSafely(const QString& path, const QByteArray& bytes, TDiskStamp* written = nullptr);

// Writes `bytes` as a new file at `path`, whole or not at all, and only when
// nothing has that name: an existing file, a link (even a dangling one), a
// pipe or a folder there is left alone and the answer says so. Empty when
// the file was written. For files made beside inputs, such as overlays.
QString WriteNewFile(const QString& path, const QByteArray& bytes);

// Why `path` (its links followed) may not be written over: empty when it is
// a regular file or does not exist.
QString NotReplaceableReason(const QString& path);

// True when the file `stamp` describes now has another size, modification
// time or content. A file that is gone has nothing to lose and counts as
// unchanged.
bool ChangedOnDisk(const TDiskStamp& stamp);

// The system's error number as the user reads it: 磁盘已满, 文件过大, 没有权限…
QString SystemReason(int error);

// The warning that lists the lines an opened file could not give, with why.
QString RefusedLinesText(const std::vector<GRefusedLine>& refused);
