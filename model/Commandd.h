// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Dataset: a numbered string of option characters (blanks count as options).
#pragma once
#include "Command.h"

class GCommandD : public GCommand {
public:
    int Number = 0;
    std::string Chars;

    ~GCommandD() override;
    char GetLetter() const override { return 'D'; }
    bool Parse(std::string line) override;
    // The line of dataset `number` with option characters `chars` (bytes).
    static std::string Line(int number, const std::string& chars);
    // How many option bytes fit in a line the reader reads whole.
    static constexpr std::size_t MaxChars = gline::ReadLimit - 8;
};
