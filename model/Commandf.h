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
    // Calls visit(question, option, x, y) for every option cell of the block,
    // in card coordinates, when its dataset has `options` characters: question
    // by question, each question's cells in dataset order. The card and the
    // block dialog's preview both lay blocks out with this.
    template <class Visit>
    void ForEachCell(int options, Visit visit) const;
    // The card rectangle the block covers with `options` options (its first
    // cell alone when there are none).
    GRect Extent(int options) const;

    // The line of a block with these fields: the short form when spacing is 0.
    static std::string Line(int x, int y, char datumDir, char questionType, int datasetNo,
        int digitCount, char groupDir, int spacing);
};

template <class Visit>
void GCommandF::ForEachCell(int options, Visit visit) const
{
    const int n = DigitCount == 0 ? 1 : DigitCount;
    const int k = options;
    const bool alongY = DatumDir == 'D' || DatumDir == 'U';
    const bool alongX = DatumDir == 'L' || DatumDir == 'R';
    int x = X, y = Y;
    for (int i = 0; i < n && k > 0; ++i) {
        const int x0 = x, y0 = y;
        for (int j = 0; j < k; ++j) {
            visit(i, j, x, y);
            if (j == k - 1)
                break;
            switch (DatumDir) {
            case 'D': --y; break;
            case 'L': --x; break;
            case 'R': ++x; break;
            case 'U': ++y; break;
            default: break;
            }
        }
        x = x0;
        y = y0;
        if (alongY || alongX) {
            const int across = 1 + Spacing; // step when questions run across the options
            const int along = k + Spacing;  // step when they run the same way
            switch (GroupDir) {
            case 'D': y -= alongY ? along : across; break;
            case 'U': y += alongY ? along : across; break;
            case 'L': x -= alongX ? along : across; break;
            case 'R': x += alongX ? along : across; break;
            default: break;
            }
        }
    }
}
