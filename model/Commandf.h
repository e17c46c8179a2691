// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Data block: a group of questions laid out from a first cell. The options of
// a question run along DatumDir, successive questions along GroupDir.
#pragma once
#include <algorithm>
#include <climits>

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
    // The same for the cells inside `clip` (card X Left..Right, Y Top..Bottom,
    // inclusive) only. The questions and options outside it are stepped over
    // by arithmetic, so the work follows the clip's cells, not the counts and
    // spacing the line names.
    template <class Visit>
    void ForEachCellIn(int options, const GRect& clip, Visit visit) const;
    // The card rectangle the block covers with `options` options (its first
    // cell alone when there are none).
    GRect Extent(int options) const;

    // The line of a block with these fields: the short form when spacing is 0.
    static std::string Line(int x, int y, char datumDir, char questionType, int datasetNo,
        int digitCount, char groupDir, int spacing);
};

namespace gblock {

inline long long FloorDiv(long long a, long long b) // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline long long CeilDiv(long long a, long long b) // b > 0
{
    return -FloorDiv(-a, b);
}

// Narrows [lo, hi] to the steps i at which p0 + i * step + [reachLo, reachHi]
// meets [from, to] on one axis.
inline void Narrow(long long p0, long long step, long long reachLo, long long reachHi,
    long long from, long long to, long long& lo, long long& hi)
{
    if (step == 0) {
        if (p0 + reachHi < from || p0 + reachLo > to)
            hi = lo - 1;
    } else if (step > 0) {
        lo = std::max(lo, CeilDiv(from - reachHi - p0, step));
        hi = std::min(hi, FloorDiv(to - reachLo - p0, step));
    } else {
        lo = std::max(lo, CeilDiv(p0 + reachLo - to, -step));
        hi = std::min(hi, FloorDiv(p0 + reachHi - from, -step));
    }
}

} // namespace gblock

template <class Visit>
void GCommandF::ForEachCell(int options, Visit visit) const
{
    ForEachCellIn(options, GRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, visit);
}

template <class Visit>
void GCommandF::ForEachCellIn(int options, const GRect& clip, Visit visit) const
{
    using gblock::Narrow;
    const long long n = DigitCount == 0 ? 1 : DigitCount;
    const long long k = options;
    if (n <= 0 || k <= 0 || clip.Left > clip.Right || clip.Top > clip.Bottom)
        return;
    // One option step along DatumDir; none for any other letter.
    const int dx = DatumDir == 'R' ? 1 : DatumDir == 'L' ? -1 : 0;
    const int dy = DatumDir == 'U' ? 1 : DatumDir == 'D' ? -1 : 0;
    // One question step along GroupDir: past the options when both run the
    // same way, one cell when they cross; Spacing free cells either way.
    long long gx = 0, gy = 0;
    if (dx != 0 || dy != 0) {
        const long long across = 1LL + Spacing, along = k + Spacing;
        switch (GroupDir) {
        case 'D': gy = -(dy != 0 ? along : across); break;
        case 'U': gy = dy != 0 ? along : across; break;
        case 'L': gx = -(dx != 0 ? along : across); break;
        case 'R': gx = dx != 0 ? along : across; break;
        default: break;
        }
    }
    // The questions that reach into the clip: the options of one question
    // reach (k - 1) cells from its first along DatumDir.
    const long long spanX = (k - 1) * dx, spanY = (k - 1) * dy;
    long long iLo = 0, iHi = n - 1;
    Narrow(X, gx, std::min(0LL, spanX), std::max(0LL, spanX), clip.Left, clip.Right, iLo, iHi);
    Narrow(Y, gy, std::min(0LL, spanY), std::max(0LL, spanY), clip.Top, clip.Bottom, iLo, iHi);
    for (long long i = iLo; i <= iHi; ++i) {
        const long long x0 = X + i * gx, y0 = Y + i * gy;
        long long jLo = 0, jHi = k - 1;
        Narrow(x0, dx, 0, 0, clip.Left, clip.Right, jLo, jHi);
        Narrow(y0, dy, 0, 0, clip.Top, clip.Bottom, jLo, jHi);
        for (long long j = jLo; j <= jHi; ++j)
            visit(static_cast<int>(i), static_cast<int>(j), static_cast<int>(x0 + j * dx),
                static_cast<int>(y0 + j * dy));
    }
}
