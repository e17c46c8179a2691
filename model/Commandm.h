// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Detection line: a run of cells in one card column X, rows Y1 to Y2.
#pragma once
#include "Command.h"

class GCommandM : public GCommand {
public:
    int X = 0;
    int Y1 = 0;
    int Y2 = 0;

    ~GCommandM() override;
    char GetLetter() const override { return 'M'; }
    bool Parse(std::string line) override;
    // The rows the line covers, whichever way round the line names them: a
    // line written from Y1 down to Y2 covers the same cells as one written up.
    int LowY() const { return Y1 < Y2 ? Y1 : Y2; }
    int HighY() const { return Y1 < Y2 ? Y2 : Y1; }
    // Written high to low: lines drawn here always run upwards.
    bool Reversed() const { return Y1 > Y2; }
    void Move(int dx, int dy) override;
    // The line of a detection line at X from Y1 to Y2.
    static std::string Line(int x, int y1, int y2);
};
