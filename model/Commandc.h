// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Corner-fold length coefficient. No command of the editor makes this line; loaded ones are kept.
#pragma once
#include "Command.h"

class GCommandC : public GCommand {
public:
    int FoldLength = 0;

    ~GCommandC() override;
    char GetLetter() const override { return 'C'; }
    bool Parse(std::string line) override;
};
