// Data block: a group of questions laid out from a first cell. The options of
// a question run along DatumDir, successive questions along GroupDir.
#pragma once
#include "Command.h"

class GCommandF : public GCommand {
public:
    int Ordinal = 0;       // sort key for re-ordering; not part of the line
    int X = 0;
    int Y = 0;
    char DatumDir = 0;     // R +X, L -X, U +Y, D -Y
    char QuestionType = 0; // S s M m B b
    int DatasetNo = 0;
    int DigitCount = 0;    // 0: joins the following blocks into one digit
    char GroupDir = 0;
    int Spacing = 0;       // free cells between questions; long form when not 0
    bool LongForm = false; // read in the eight-field form (it stays so, even with spacing 0)

    ~GCommandF() override;
    char GetLetter() const override { return 'F'; }
    bool Parse(std::string line) override;
    void Move(int dx, int dy) override;
    // The canonical line for the current fields.
    std::string Canonical() const;
};
