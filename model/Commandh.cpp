#include "Commandh.h"

using gline::At;

GCommandH::~GCommandH() = default;

bool GCommandH::Parse(std::string line)
{
    if (!At(line, 0, '"') || !At(line, 1, 'H') || !At(line, 2, ' ')
        || !gline::EndsWithSlashQuote(line))
        return false;
    BlankLength = gline::ReadInt(line, 3);
    Text = std::move(line);
    return true;
}
