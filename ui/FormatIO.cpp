#include "FormatIO.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Codec.h"
#include "model/Formfile.h"
#include "model/Problems.h"

namespace {
// The refused-lines warning lists this many lines, then says how many more there are.
constexpr std::size_t kRefusedShown = 20;
// A refused line is shown up to this many characters.
constexpr int kRefusedLineChars = 80;

// A refused line as the warning shows it: GBK decoded, control bytes made
// visible, very long lines cut.
QString ShownLine(const std::string& bytes)
{
    QString text = codec::FromAnsi(bytes.substr(0, 4 * kRefusedLineChars));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0xFFFD);
    if (text.size() > kRefusedLineChars || bytes.size() > 4 * static_cast<std::size_t>(kRefusedLineChars))
        text = text.left(kRefusedLineChars) + QStringLiteral("……");
    return text;
}
// Reads a file that may be a format file: a regular, readable file of at most
// 16 MiB. False with the reason (one sentence) in `why` otherwise.
bool ReadFormatFile(const QString& path, QByteArray& bytes, QString& why)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        why = QStringLiteral("文件不存在。");
        return false;
    }
    // A folder, a named pipe or a device is no format file; a pipe would
    // also block the window in open(), and a device like /dev/zero never ends.
    if (!info.isFile()) {
        why = QStringLiteral("这不是一个普通文件（可能是文件夹、管道或设备）。");
        return false;
    }
    const QString tooLarge = QStringLiteral("文件大于 16 MB，不是格式文件。");
    if (info.size() > MaxFormatFileBytes) {
        why = tooLarge;
        return false;
    }
    if (!info.isReadable()) {
        why = QStringLiteral("没有读取这个文件的权限。");
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("文件无法读取（%1）。").arg(in.errorString());
        return false;
    }
    // One byte past the limit tells a file that grew since it was looked at.
    bytes = in.read(MaxFormatFileBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        why = QStringLiteral("读取文件时出错（%1）。").arg(in.errorString());
        return false;
    }
    if (bytes.size() > MaxFormatFileBytes) {
        why = tooLarge;
        return false;
    }
    return true;
}

} // namespace

bool LoadFormatFile(const QString& path, GFormFile& file, QString& why)
{
    QByteArray bytes;
    if (!ReadFormatFile(path, bytes, why))
        return false;
    file.LoadBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Lines were there and none of them is a command the editor knows: saving
    // this as a format file would write nothing over it.
    if (file.AcceptedLines == 0 && !file.Refused.empty()) {
        why = QStringLiteral("不是格式文件：没有一行能作为格式命令读入。");
        return false;
    }
    return true;
}

QString WriteFileSafely(const QString& path, const QByteArray& bytes)
{
    // The file buffers, so a full disk shows only when the buffer is flushed:
    // every step is checked, and on any failure the temporary file is dropped.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("文件打开时出错，保存失败！\n%1").arg(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("文件写入时出错，保存失败！原来的文件没有改动。\n%1").arg(reason);
    }
    if (!file.commit())
        return QStringLiteral("文件写入时出错，保存失败！原来的文件没有改动。\n%1").arg(file.errorString());
    return QString();
}

QString RefusedLinesText(const std::vector<GRefusedLine>& refused)
{
    QString text = QStringLiteral("以下 %1 行未能读入，保存时不会写出：").arg(refused.size());
    for (std::size_t i = 0; i < refused.size() && i < kRefusedShown; ++i) {
        const GRefusedLine& r = refused[i];
        text += QStringLiteral("\n第 %1 行：").arg(r.LineNo) + ShownLine(r.Bytes) + QStringLiteral("（")
            + QString::fromStdString(RefusalText(r.Reason)) + QStringLiteral("）");
    }
    if (refused.size() > kRefusedShown)
        text += QStringLiteral("\n……另有 %1 行").arg(refused.size() - kRefusedShown);
    return text;
}
