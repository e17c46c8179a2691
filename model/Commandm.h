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
    void Move(int dx, int dy) override;
    // The line of a detection line at X from Y1 to Y2.
    static std::string Line(int x, int y1, int y2);
};
