// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commandb.h"

GCommandB::~GCommandB() = default;

bool GCommandB::Parse(std::string line)
{
    if (line != "\"B/\"")
        return false;
    Text = std::move(line);
    return true;
}
