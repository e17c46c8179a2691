// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The one crossing between the document's bytes (GBK, as the reader's files
// hold them) and the window's text.
#pragma once

#include <QString>
#include <string>

namespace codec {
QString FromAnsi(const std::string& bytes);
std::string ToAnsi(const QString& text);
// The same crossings, but only when nothing is lost: false when the bytes are
// not valid GBK, or the text holds a character GBK cannot write, so that going
// there and back would not give the same again.
bool FromAnsiExact(const std::string& bytes, QString* text);
bool ToAnsiExact(const QString& text, std::string* bytes);
} // namespace codec
