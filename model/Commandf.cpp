// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandf.h"

#include <algorithm>

using gline::At;

GCommandF::~GCommandF() = default;

bool GCommandF::Parse(std::string line)
{
    if (line.size() < 20)
        return false;
    if (!At(line, 0, '"') || !At(line, 1, 'F') || !At(line, 2, ' ') || !At(line, 6, ' ')
        || !At(line, 9, ' ') || !At(line, 11, ' ') || !At(line, 13, ' ') || !At(line, 16, ' ')
        || !At(line, 19, ' '))
        return false;
    // More than 23 bytes means the eight-field form. Column 21 must then be blank, and Spacing
    // comes from columns 22 and 23.
    const bool longForm = line.size() > 23;
    if (longForm && !At(line, 21, ' '))
        return false;
    LongForm = longForm;
    if (longForm)
        Spacing = gline::ReadInt(line, 22, 2);
    X = gline::ReadInt(line, 3, 3);
    Y = gline::ReadInt(line, 7, 2);
    DatumDir = line[10];
    QuestionType = line[12];
    DatasetNo = gline::ReadInt(line, 14, 2);
    DigitCount = gline::ReadInt(line, 17, 2);
    // A 20-byte line has no column 20, so GroupDir is NUL in that case.
    GroupDir = gline::CharAt(line, 20);
    Text = std::move(line);
    return true;
}

std::string GCommandF::Line(int x, int y, char datumDir, char questionType, int datasetNo,
    int digitCount, char groupDir, int spacing)
{
    // A non-zero spacing needs the eight-field form; with zero, the seven-field form is written.
    if (spacing != 0)
        return gline::Format("\"F %03d %02d %c %c %02d %02d %c %02d/\"", x, y, datumDir,
            questionType, datasetNo, digitCount, groupDir, spacing);
    return gline::Format("\"F %03d %02d %c %c %02d %02d %c/\"", x, y, datumDir, questionType,
        datasetNo, digitCount, groupDir);
}

std::string GCommandF::Canonical() const
{
    // Line would drop a zero spacing, so a block read in the long form is written here in the long
    // form itself, which keeps its layout.
    if (LongForm && Spacing == 0)
        return gline::Format("\"F %03d %02d %c %c %02d %02d %c %02d/\"", X, Y, DatumDir,
            QuestionType, DatasetNo, DigitCount, GroupDir, Spacing);
    return Line(X, Y, DatumDir, QuestionType, DatasetNo, DigitCount, GroupDir, Spacing);
}

void GCommandF::Move(int dx, int dy)
{
    X += dx;
    Y += dy;
    ShiftRects(dx, dy);
    // A remark after the closing quote stays, and so does what the reader
    // never sees (a NUL and what follows it), quote or no quote there.
    const std::string seen = gline::ReadPart(Text);
    // In these fixed columns the closing quote sits at column 22 (short form) or 25 (long form).
    // Searching from 22 skips the opening quote. With no quote found, only the bytes past the read
    // part are carried over.
    const std::size_t quote = seen.find('"', 22);
    Text = Canonical() + Text.substr(quote == std::string::npos ? seen.size() : quote + 1);
}

GRect GCommandF::Extent(int options) const
{
    // Starting from the first cell makes the result {X, Y, X, Y} when there are no options.
    GRect r{X, Y, X, Y};
    ForEachCell(options, [&](int, int, int x, int y) {
        r.Left = std::min(r.Left, x);
        r.Right = std::max(r.Right, x);
        r.Top = std::min(r.Top, y);
        r.Bottom = std::max(r.Bottom, y);
    });
    return r;
}
