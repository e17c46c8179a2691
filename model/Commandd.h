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
};
