// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Command.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <vector>

// Holds the state every command shares (its line text, selection flag, grid and card rectangles)
// and the gline helpers that the subclasses read and build lines with. Subclass parsers check
// fixed columns with At, read numbers with ReadInt and set Text. ParseKept wraps a parser so it
// sees only ReadPart of a line while the whole line is still kept. Move does nothing here;
// GCommandF::Move calls ShiftRects so both rectangles follow the move. The static Line builders
// use Format, and Write sends Text out with CR LF.
GCommand::~GCommand() = default;

std::string GCommand::GetText() const { return Text; }
void GCommand::Select() { Selected = true; }
void GCommand::Unselect() { Selected = false; }
bool GCommand::IsSelected() const { return Selected; }

// All four edges count, so a 1x1 rectangle {3,5,3,5} contains only column 3, row 5.
bool GCommand::ContainsCell(int column, int row) const
{
    return GridRect.Left <= column && column <= GridRect.Right && GridRect.Top <= row
        && row <= GridRect.Bottom;
}

void GCommand::SetGridRect(const GRect& r) { GridRect = r; }
void GCommand::SetGridRect(int left, int top, int right, int bottom)
{
    GridRect = GRect{left, top, right, bottom};
}
GRect GCommand::GetGridRect() const { return GridRect; }
void GCommand::SetCardRect(const GRect& r) { CardRect = r; }
void GCommand::SetCardRect(int left, int top, int right, int bottom)
{
    CardRect = GRect{left, top, right, bottom};
}
GRect GCommand::GetCardRect() const { return CardRect; }

// A command that cannot move ignores the request, and its rectangles stay as they are.
void GCommand::Move(int, int) {}

void GCommand::Write(std::ostream& out) const
{
    // Text is written by size rather than as a C string, so NUL bytes and anything kept past the
    // read limit go out too.
    out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    out.write("\r\n", 2);
}

void GCommand::ShiftRects(int dx, int dy)
{
    // The grid axes are crossed and reversed against the card axes. With dx = 2 and dy = 1, the
    // card rectangle moves 2 in X and 1 in Y, while the grid rectangle moves 1 column left and 2
    // rows up.
    GridRect.Left -= dy;
    GridRect.Right -= dy;
    GridRect.Top -= dx;
    GridRect.Bottom -= dx;
    CardRect.Left += dx;
    CardRect.Right += dx;
    CardRect.Top += dy;
    CardRect.Bottom += dy;
}

std::ostream& operator<<(std::ostream& out, const GCommand& c)
{
    c.Write(out);
    return out;
}

namespace gline {

int ReadInt(const std::string& line, std::size_t col, std::size_t width)
{
    // n is the field's end, clipped to the line. For col 3 and width 3 on a 5-byte line, n = 5.
    // When col is at or past the end, n = col, nothing is read and the result is 0.
    const std::size_t n = col < line.size() ? col + std::min(width, line.size() - col) : col;
    std::size_t i = col;
    while (i < n && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    constexpr long kLimit = 9999999;
    long value = 0;
    while (i < n && line[i] >= '0' && line[i] <= '9') {
        // Digits stop adding once the limit is reached. The one step that can pass it (for example
        // 9999998 * 10 + 9) is clamped just below, so the long never overflows.
        if (value < kLimit)
            value = value * 10 + (line[i] - '0');
        ++i;
    }
    if (value > kLimit)
        value = kLimit;
    return static_cast<int>(negative ? -value : value);
}

bool EndsWithSlashQuote(const std::string& line)
{
    const std::size_t n = line.size();
    return n >= 2 && line[n - 2] == '/' && line[n - 1] == '"';
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end) {
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        lines.emplace_back(p, static_cast<std::size_t>(stop - p));
        // A last line with no end breaks here, and a final line end adds no empty line. So
        // "a\r\nb\rc\n" gives "a", "b", "c", while "\n\n" gives two empty lines.
        if (stop == end)
            break;
        // CR LF is one line end; a CR alone or an LF alone is one too.
        p = stop + 1;
        if (*stop == '\r' && p < end && *p == '\n')
            ++p;
    }
    return lines;
}

std::string ReadPart(const std::string& line)
{
    std::size_t n = line.find('\0');
    if (n == std::string::npos)
        n = line.size();
    // For a 300-byte line with no NUL this keeps 254 bytes. A NUL at column 10 keeps 10.
    return line.substr(0, std::min(n, ReadLimit));
}

bool ParseKept(GCommand& cmd, const std::string& line)
{
    if (!cmd.Parse(ReadPart(line)))
        return false;
    // Parse has set Text to the read part; overwriting it afterwards keeps the full line for
    // Write.
    cmd.Text = line;
    return true;
}

std::string TailAfterQuote(const std::string& text, std::size_t from)
{
    const std::size_t q = text.find('"', from);
    return q == std::string::npos ? std::string() : text.substr(q + 1);
}

std::string Format(const char* fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (len < 0)
        return std::string();
    // The result is returned from the stack buffer when it fits. Otherwise the arguments are
    // started again, because the first vsnprintf used them up, and a second pass runs into a
    // buffer of exactly len + 1 bytes. len, not strlen, sets the length, so an embedded NUL
    // survives.
    if (static_cast<std::size_t>(len) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(len));
    std::vector<char> big(static_cast<std::size_t>(len) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    return std::string(big.data(), static_cast<std::size_t>(len));
}

} // namespace gline
