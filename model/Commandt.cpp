// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandt.h"

using gline::At;

GCommandT::~GCommandT() = default;

bool GCommandT::Parse(std::string line)
{
    if (line.size() < 13)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'T') || !At(line, 2, ' ') || !At(line, 4, ' ')
        || !At(line, 8, ' ') || !At(line, 11, '/') || !At(line, 12, '"'))
        return false;
    FormatLetter = line[3];
    X = gline::ReadInt(line, 5, 3);
    Y = gline::ReadInt(line, 9, 2);
    Text = std::move(line);
    return true;
}

void GCommandT::Move(int dx, int dy)
{
    X += dx;
    Y += dy;
    ShiftRects(dx, dy);
    // A remark after the closing quote stays with the moved line.
    Text = Line(FormatLetter, X, Y)
        + gline::TailAfterQuote(Text, 12);
}

std::string GCommandT::Line(char letter, int x, int y)
{
    return gline::Format("\"T %c %03d %02d/\"", letter, x, y);
}
