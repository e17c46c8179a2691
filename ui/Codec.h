// The one crossing between the document's bytes (GBK, as the reader's files
// hold them) and the window's text.
#pragma once

#include <QString>
#include <string>

namespace codec {
QString FromAnsi(const std::string& bytes);
std::string ToAnsi(const QString& text);
} // namespace codec
