// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commande.h"

using gline::At;

GCommandE::~GCommandE() = default;

bool GCommandE::Parse(std::string line)
{
    // The six bytes are quote, E, blank, the letter, slash and quote. Bytes after column 5 are not
    // checked.
    if (line.size() < 6)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'E') || !At(line, 2, ' ') || !At(line, 4, '/')
        || !At(line, 5, '"'))
        return false;
    DefaultLetter = line[3];
    Text = std::move(line);
    return true;
}
