// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Format flag: starts a lettered format and marks its flag cell on the card.
#pragma once
#include "Command.h"

class GCommandT : public GCommand {
public:
    char FormatLetter = 0;
    int X = 0;
    int Y = 0;

    ~GCommandT() override;
    char GetLetter() const override { return 'T'; }
    bool Parse(std::string line) override;
    void Move(int dx, int dy) override;
    // The flag line of format `letter` at X, Y.
    static std::string Line(char letter, int x, int y);
};
