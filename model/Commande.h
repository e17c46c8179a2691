// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Default format letter of the file.
#pragma once
#include "Command.h"

class GCommandE : public GCommand {
public:
    char DefaultLetter = 0;

    ~GCommandE() override;
    char GetLetter() const override { return 'E'; }
    bool Parse(std::string line) override;
};
