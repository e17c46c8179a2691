/*
 * Accepts a line that opens with quote, C and a blank and ends with slash-quote, and reads its
 * number from column 3.
 */
#include "Commandc.h"

using gline::At;

GCommandC::~GCommandC() = default;

bool GCommandC::Parse(std::string line)
{
    if (!At(line, 0, '"') || !At(line, 1, 'C') || !At(line, 2, ' ')
        || !gline::EndsWithSlashQuote(line))
        return false;
    FoldLength = gline::ReadInt(line, 3);
    Text = std::move(line);
    return true;
}
