// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandg.h"

using gline::At;

GCommandG::~GCommandG() = default;

bool GCommandG::Parse(std::string line)
{
    // Sixteen bytes is exactly quote, G, four two-digit fields each after a blank, then
    // slash-quote.
    if (line.size() < 16)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'G') || !At(line, 2, ' ') || !At(line, 5, ' ')
        || !At(line, 8, ' ') || !At(line, 11, ' ') || !At(line, 14, '/') || !At(line, 15, '"'))
        return false;
    // From "G 30 40 50 60/" (quoted), this gives Check 30, Point 40, Single 50 and Multi 60.
    CheckGrey = gline::ReadInt(line, 3, 2);
    PointGrey = gline::ReadInt(line, 6, 2);
    SingleGrey = gline::ReadInt(line, 9, 2);
    MultiGrey = gline::ReadInt(line, 12, 2);
    Text = std::move(line);
    return true;
}

std::string GCommandG::Line(int check, int point, int single, int multi)
{
    // Each value is zero-padded to two digits, so 5 becomes "05".
    return gline::Format("\"G %02d %02d %02d %02d/\"", check, point, single, multi);
}
