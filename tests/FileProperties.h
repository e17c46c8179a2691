// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests and the fuzz target look at in a format file: the bytes it
// writes, its non-empty lines, and its formats as the reader would find them.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/Formfile.h"

inline std::string Written(const GFormFile& f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

// The lines of a text as the reader takes them: LF, CR LF and a lone CR each
// end a line, and a last line without an end counts too. Written apart from
// the model's own splitter, and plainly (every line end made an LF first),
// so that a fault in the model's splitting cannot hide itself.
inline std::vector<std::string> LinesOf(const std::string& bytes)
{
    std::string lf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue; // the LF that follows ends the line
        lf += bytes[i] == '\r' ? '\n' : bytes[i];
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < lf.size()) {
        std::size_t end = lf.find('\n', from);
        if (end == std::string::npos)
            end = lf.size();
        lines.push_back(lf.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

inline std::multiset<std::string> NonEmptyLines(const std::string& bytes)
{
    std::multiset<std::string> lines;
    for (const std::string& l : LinesOf(bytes))
        if (!l.empty())
            lines.insert(l);
    return lines;
}

// Each card that writes anything, by its letter ('-' for none), in written order.
inline std::string Formats(const GFormFile& f)
{
    std::string letters;
    for (const GForm* card : f.Cards())
        if (!card->IsEmpty())
            letters += card->Letter() ? card->Letter() : '-';
    return letters;
}
