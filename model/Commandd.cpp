// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandd.h"

using gline::At;

GCommandD::~GCommandD() = default;

bool GCommandD::Parse(std::string line)
{
    if (!At(line, 0, '"') || !At(line, 1, 'D') || !At(line, 2, ' ') || !At(line, 5, ' ')
        || !gline::EndsWithSlashQuote(line))
        return false;
    // Column 5 is a blank and the line ends with slash-quote, so it has 8 bytes or more.
    Number = gline::ReadInt(line, 3, 2);
    Chars = line.substr(6, line.size() - 8);
    Text = std::move(line);
    return true;
}

std::string GCommandD::Line(int number, const std::string& chars)
{
    return gline::Format("\"D %02d ", number) + chars + "/\"";
}
