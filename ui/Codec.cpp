/*
 * Converts between GBK bytes and Qt strings, making a fresh decoder or encoder on each call. When
 * GBK is not available, both directions fall back to Latin-1, which maps each byte to exactly one
 * character.
 */
#include "Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace codec {

QString FromAnsi(const std::string& bytes)
{
    QStringDecoder decode("GBK");
    // Without GBK the text still round-trips byte for byte, though characters outside ASCII show
    // wrongly.
    if (!decode.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToAnsi(const QString& text)
{
    QStringEncoder encode("GBK");
    if (!encode.isValid()) {
        const QByteArray l = text.toLatin1();
        return std::string(l.constData(), static_cast<std::size_t>(l.size()));
    }
    const QByteArray b = encode(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace codec
