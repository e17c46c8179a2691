// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// File-level command without fields; every new file starts with it.
#pragma once
#include "Command.h"

class GCommandB : public GCommand {
public:
    ~GCommandB() override;
    char GetLetter() const override { return 'B'; }
    bool Parse(std::string line) override;
};
