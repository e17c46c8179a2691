// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/document/Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "batch/Fields.h"

namespace {
bool IsAscii(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

// The results database's export writes records through this crossing too,
// so that it writes them exactly as --read does.
std::string FromAnsiUtf8(const std::string& bytes)
{
    return codec::FromAnsi(bytes).toUtf8().toStdString();
}
const bool kExportDecodes = (SetGbkDecoder(&FromAnsiUtf8), true);
} // namespace

namespace codec {

// Most command lines are plain ASCII; only dataset characters and remarks
// carry GBK text. Looking a codec up is costly, so each direction keeps one.
QString FromAnsi(const std::string& bytes)
{
    if (IsAscii(bytes.data(), bytes.size()))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    static QStringDecoder decode("GBK");
    if (!decode.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    decode.resetState();
    return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToAnsi(const QString& text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        const QByteArray l = text.toLatin1();
        return std::string(l.constData(), static_cast<std::size_t>(l.size()));
    }
    static QStringEncoder encode("GBK");
    if (!encode.isValid()) {
        const QByteArray l = text.toLatin1();
        return std::string(l.constData(), static_cast<std::size_t>(l.size()));
    }
    encode.resetState();
    const QByteArray b = encode(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

bool FromAnsiExact(const std::string& bytes, QString* text)
{
    const QString t = FromAnsi(bytes);
    if (ToAnsi(t) != bytes)
        return false;
    if (text)
        *text = t;
    return true;
}

bool ToAnsiExact(const QString& text, std::string* bytes)
{
    const std::string b = ToAnsi(text);
    if (FromAnsi(b) != text)
        return false;
    if (bytes)
        *bytes = b;
    return true;
}

} // namespace codec
