// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Grey levels the reader uses to tell a mark from paper.
#pragma once
#include "Command.h"

class GCommandG : public GCommand {
public:
    int CheckGrey = 0;   // detection points and lines
    int PointGrey = 0;   // filled information points
    int SingleGrey = 0;  // single-choice adjustment
    int MultiGrey = 0;   // multiple-choice adjustment

    ~GCommandG() override;
    char GetLetter() const override { return 'G'; }
    bool Parse(std::string line) override;
    // The line for these values, as the grey-level dialog writes it.
    static std::string Line(int check, int point, int single, int multi);
};
