// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a results line, written alike by `--read` and by the
// results database's export, so that a file handed in reads the same
// whichever wrote it. Plain C++: the batch library has no Qt.
#pragma once

#include <string>

// A field of a tab-separated line (UTF-8): control characters and the
// backslash written as \xHH, so that a tab or a line break in a name never
// splits the line and the name comes back exactly.
std::string TsvField(const std::string& utf8);

// A CSV field (UTF-8, RFC 4180): a field with a comma, a quote, a line break
// or white space at either end is quoted, its quotes doubled.
std::string CsvField(const std::string& utf8);

// The record's bytes (GBK, as the reader sends them) with control bytes
// and the backslash as \xHH; the other bytes are left as they are.
std::string EscapedRecordBytes(const std::string& bytes);

// GBK bytes as UTF-8 text, through the decoder set with SetGbkDecoder; with
// none, by the C library's iconv, where a byte sequence that is no GBK
// character becomes U+FFFD.
std::string GbkToUtf8(const std::string& bytes);

// The program's own crossing from GBK to text (the window's, ui/document/
// Codec.cpp, sets it when it is linked in), so that an export and --read
// write every record alike, to the last odd byte.
using GbkDecoder = std::string (*)(const std::string& bytes);
void SetGbkDecoder(GbkDecoder decoder);

// A record as a results file shows it: EscapedRecordBytes, then as text.
inline std::string RecordText(const std::string& bytes) { return GbkToUtf8(EscapedRecordBytes(bytes)); }
