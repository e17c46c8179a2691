// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Output code set and the characters written for blank and wrongly marked items.
#pragma once
#include "Command.h"

class GCommandPlus : public GCommand {
public:
    int CodeSet = 1;
    char BlankChar = '.';
    char ErrorChar = '>';

    ~GCommandPlus() override;
    char GetLetter() const override { return '+'; }
    // Three lengths are accepted (6, 8, 10 bytes); a shorter form leaves the
    // fields it does not carry as they were.
    bool Parse(std::string line) override;
    // The full line for a code set and its blank and error characters.
    static std::string Line(int codeSet, char blank, char error);
};
