// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandm.h"

using gline::At;

GCommandM::~GCommandM() = default;

bool GCommandM::Parse(std::string line)
{
    if (line.size() < 14)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'M') || !At(line, 2, ' ') || !At(line, 6, ' ')
        || !At(line, 9, ' ') || !At(line, 12, '/') || !At(line, 13, '"'))
        return false;
    X = gline::ReadInt(line, 3, 3);
    Y1 = gline::ReadInt(line, 7, 2);
    Y2 = gline::ReadInt(line, 10, 2);
    Text = std::move(line);
    return true;
}

void GCommandM::Move(int dx, int dy)
{
    X += dx;
    Y1 += dy;
    Y2 += dy;
    ShiftRects(dx, dy);
    // A remark after the closing quote stays with the moved line.
    Text = Line(X, Y1, Y2) + gline::TailAfterQuote(Text, 13);
}

std::string GCommandM::Line(int x, int y1, int y2)
{
    return gline::Format("\"M %03d %02d %02d/\"", x, y1, y2);
}
