// What the tests and the fuzz target look at in a format file: the bytes it
// writes, its non-empty lines, and its formats as the reader would find them.
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "model/Formfile.h"

inline std::string Written(const GFormFile& f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

inline std::multiset<std::string> NonEmptyLines(const std::string& bytes)
{
    std::multiset<std::string> lines;
    for (const std::string& l : gline::SplitLines(bytes))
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
