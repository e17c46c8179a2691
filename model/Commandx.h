// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Format output conversion: the reader reports FromLetter as ToLetter.
#pragma once
#include "Command.h"

class GCommandX : public GCommand {
public:
    char FromLetter = 0;
    char ToLetter = 0;

    ~GCommandX() override;
    char GetLetter() const override { return 'X'; }
    bool Parse(std::string line) override;
};
