// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandh.h"

using gline::At;

GCommandH::~GCommandH() = default;

bool GCommandH::Parse(std::string line)
{
    if (!At(line, 0, '"') || !At(line, 1, 'H') || !At(line, 2, ' ')
        || !gline::EndsWithSlashQuote(line))
        return false;
    // The number fills the columns between the blank and the closing slash.
    BlankLength = gline::ReadInt(line, 3, line.size() - 5);
    Text = std::move(line);
    return true;
}
