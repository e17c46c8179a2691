// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The one door through which pictures and their side files come in. Every
// path the user or a side file names is input: it may be a folder, a named
// pipe whose writer never comes, a link to /dev/zero, or a file far larger
// than any card. Only a regular file (after links are followed) of at most
// `limit` bytes is read, and opening it never waits.
#pragma once

#include <string>
#include <vector>

// Scans of a card stay well under this even as uncompressed colour TIFF at
// 600 dpi; a larger file is refused before any of it is read.
constexpr long long MaxImageFileBytes = 256LL << 20;

// Reads the whole file at `path` into `bytes`. False with the reason in `why`
// (UTF-8, Chinese, one clause, without the path: the caller names the file).
bool ReadInputFile(const std::string& path, long long limit, std::vector<unsigned char>* bytes, std::string* why);
