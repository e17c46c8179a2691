// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandx.h"

using gline::At;

GCommandX::~GCommandX() = default;

bool GCommandX::Parse(std::string line)
{
    if (line.size() < 8)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'X') || !At(line, 2, ' ') || !At(line, 4, ' ')
        || !At(line, 6, '/') || !At(line, 7, '"'))
        return false;
    // The letters at columns 3 and 5 may be any byte; bytes after the closing quote at column 7
    // stay in Text unread.
    FromLetter = line[3];
    ToLetter = line[5];
    Text = std::move(line);
    return true;
}
