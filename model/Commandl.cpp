// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandl.h"

using gline::At;

GCommandL::~GCommandL() = default;

bool GCommandL::Parse(std::string line)
{
    if (line.size() < 14)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'L') || !At(line, 2, ' ') || !At(line, 6, ' ')
        || !At(line, 9, ' ') || !At(line, 12, '/') || !At(line, 13, '"'))
        return false;
    Length = gline::ReadInt(line, 3, 3);
    Width = gline::ReadInt(line, 7, 2);
    FeedMark = gline::ReadInt(line, 10, 2);
    Text = std::move(line);
    // The two rectangles cross axes. "L 040 20 01/" (quoted) gives a card of X 1..40 and Y 1..20,
    // and a grid of columns 1..20 and rows 1..40.
    CardRect = GRect{1, 1, Length, Width};
    GridRect = GRect{1, 1, Width, Length};
    return true;
}

std::string GCommandL::Line(int length, int width, int feedMark)
{
    // Length gets three padded digits; width and feed mark get two each.
    return gline::Format("\"L %03d %02d %02d/\"", length, width, feedMark);
}
