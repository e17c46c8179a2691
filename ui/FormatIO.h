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

// Reads and loads a format file as 打开 does: false with the reason in `why`
// when it cannot be read or holds lines of which none is a command.
bool LoadFormatFile(const QString& path, GFormFile& file, QString& why);

// Writes `bytes` to `path` through a temporary file renamed over it. Write,
// flush and commit are each checked; on any failure the target stays byte
// for byte as it was and the message for the user is returned. Empty when
// the file was written.
QString WriteFileSafely(const QString& path, const QByteArray& bytes);

// The warning that lists the lines an opened file could not give, with why.
QString RefusedLinesText(const std::vector<GRefusedLine>& refused);
