// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Card size: length (X, columns along the sync edge), width (Y) and the
// sheet-feed mark position. A card has a grid only when it holds one.
#pragma once
#include "Command.h"

class GCommandL : public GCommand {
public:
    int Length = 0;
    int Width = 0;
    int FeedMark = 0;

    ~GCommandL() override;
    char GetLetter() const override { return 'L'; }
    // Also sets both rectangles to the whole card.
    bool Parse(std::string line) override;
    // The line of a card of this length, width and sheet-feed mark.
    static std::string Line(int length, int width, int feedMark);
};
