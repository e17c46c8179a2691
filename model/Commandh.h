// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Blank length. No command of the editor makes this line; loaded ones are kept.
#pragma once
#include "Command.h"

class GCommandH : public GCommand {
public:
    int BlankLength = 0;

    ~GCommandH() override;
    char GetLetter() const override { return 'H'; }
    bool Parse(std::string line) override;
};
