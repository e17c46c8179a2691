// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandplus.h"

using gline::At;

// Only the code set and, in longer forms, the two characters are read; bytes past the closing
// quote are not checked.
GCommandPlus::~GCommandPlus() = default;

bool GCommandPlus::Parse(std::string line)
{
    const std::size_t n = line.size();
    if (n != 6 && n != 8 && n != 10)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, '+') || !At(line, 2, ' '))
        return false;
    if (n == 6 && !(At(line, 4, '/') && At(line, 5, '"')))
        return false;
    if (n == 8 && !(At(line, 4, ' ') && At(line, 6, '/') && At(line, 7, '"')))
        return false;
    if (n == 10
        && !(At(line, 4, ' ') && At(line, 6, ' ') && At(line, 8, '/') && At(line, 9, '"')))
        return false;
    // CodeSet comes from the one digit at column 3. A 6-byte line such as `"+ 2/"` sets only
    // CodeSet and leaves both characters as they were.
    CodeSet = gline::ReadInt(line, 3, 1);
    if (n >= 8)
        BlankChar = line[5];
    if (n == 10)
        ErrorChar = line[7];
    Text = std::move(line);
    return true;
}

std::string GCommandPlus::Line(int codeSet, char blank, char error)
{
    // Always writes the 10-byte form, so both characters are written even when the line came from
    // a shorter form.
    return gline::Format("\"+ %1d %c %c/\"", codeSet, blank, error);
}
