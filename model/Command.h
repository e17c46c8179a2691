// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every command object: one quoted command line of a format file,
// its typed fields (in the subclasses) and a little editor state.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct GRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool operator==(const GRect& o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    bool operator!=(const GRect& o) const { return !(*this == o); }
};

class GCommand {
public:
    std::string Text;   // the line as accepted or regenerated, quotes included
    bool Selected = false;
    GRect GridRect;     // columns and rows of the card grid, inclusive
    GRect CardRect;     // card X and Y, inclusive
    int SourceLine = 0; // line number in the opened file (1-based); 0 for lines made here

    virtual ~GCommand();
    virtual char GetLetter() const = 0;
    virtual bool Parse(std::string line) = 0;
    virtual std::string GetText() const;
    virtual void Select();
    virtual void Unselect();
    virtual bool IsSelected() const;
    virtual bool ContainsCell(int column, int row) const;
    virtual void SetGridRect(const GRect& r);
    virtual void SetGridRect(int left, int top, int right, int bottom);
    virtual GRect GetGridRect() const;
    virtual void SetCardRect(const GRect& r);
    virtual void SetCardRect(int left, int top, int right, int bottom);
    virtual GRect GetCardRect() const;
    virtual void Move(int dx, int dy);
    // Writes Text and a CR LF line end: the reader wants CR LF on every platform.
    virtual void Write(std::ostream& out) const;

protected:
    // X grows as grid rows shrink, Y grows as grid columns shrink.
    void ShiftRects(int dx, int dy);
};

std::ostream& operator<<(std::ostream& out, const GCommand& c);

// Helpers for the fixed-column grammar shared by all command lines.
namespace gline {

// The reader takes at most this many bytes of a line, and stops at a NUL.
constexpr std::size_t ReadLimit = 254;

// The part of a line the reader sees: the bytes before the first NUL, and at
// most the first ReadLimit of them. Commands are parsed from this; the line
// itself is kept whole.
std::string ReadPart(const std::string& line);

// Parses `line` into `cmd` from what the reader sees of it, and on success
// keeps the whole line, bytes past the limit and after a NUL included.
bool ParseKept(GCommand& cmd, const std::string& line);

// The bytes of `text` after the command's closing quote: the first '"' at or
// after column `from`. Empty when there is none.
std::string TailAfterQuote(const std::string& text, std::size_t from);

// True when column `col` exists and holds `ch`.
inline bool At(const std::string& line, std::size_t col, char ch)
{
    return col < line.size() && line[col] == ch;
}

// Byte at `col`, or NUL past the end of the line.
inline char CharAt(const std::string& line, std::size_t col)
{
    return col < line.size() ? line[col] : '\0';
}

// Decimal read of the field in columns col .. col + width - 1: leading white
// space skipped, an optional sign, digits up to the first non-digit; no digits
// give 0. Nothing past the field's last column (or the line's end) is looked
// at, so a blank field never borrows the digits of the next one. Values too
// long for an int saturate at +/-9999999.
int ReadInt(const std::string& line, std::size_t col, std::size_t width);

// True when the line ends with the slash and the closing quote.
bool EndsWithSlashQuote(const std::string& line);

// The lines of a text: LF, CR LF and a lone CR each end a line; a last line
// without an end counts too.
std::vector<std::string> SplitLines(const std::string& text);

// printf-style formatting into a byte string; %c of NUL keeps the NUL byte.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace gline
