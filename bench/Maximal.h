// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The largest format file the reader takes: a common format and 26 lettered
// formats, each a 999 x 46 card with 6 detection lines, 10 datasets and 120
// data blocks. Shared by the model and window benchmarks. With `lettered`
// below 26 the file holds the common format and that many lettered ones.
#pragma once

#include <cstdio>
#include <string>

#include "FileText.h"

inline std::string MaximalFormatFile(int lettered = 26)
{
    static const char* const kSets[10] = {"ABCD", "0123456789", "ABCDE", "YN", "ABCDEF",
        "0123456789", "TF", "ABC", "ABCDEFG", "01234"};
    FileText line;
    line("\"B/\"");
    line("\"E A/\"");
    line("\"X A B/\"");
    for (int form = 0; form <= lettered; ++form) {
        if (form > 0) {
            line("\"T %c %03d %02d/\"", 'A' + form - 1, 990, 40);
            line("\"+ 1 . >/\"");
            line("\"G 03 02 02 05/\"");
        }
        line("\"L 999 46 46/\"");
        for (int m = 0; m < 6; ++m)
            line("\"M %03d %02d %02d/\"", 970 + m * 4, 2, 44);
        for (int d = 0; d < 10; ++d)
            line("\"D %02d %s/\"", d + 1, kSets[d]);
        for (int b = 0; b < 120; ++b) {
            const int x = 5 + (b / 4) * 32, y = 45 - (b % 4) * 11;
            line("\"F %03d %02d D S %02d %02d R/\"", x, y, b % 10 + 1, 5);
        }
    }
    return line.Text;
}
