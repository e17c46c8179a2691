// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A denser legal format file than the maximal one: a common format and 26
// lettered formats, each a 999 x 46 card with a blank length, a corner-fold
// length, 6 detection lines, all 99 datasets and 341 data blocks of 30
// questions, packed side by side. Used by the drag benchmark.
#pragma once

#include <cstdio>
#include <string>

#include "FileText.h"

inline std::string DenseFormatFile()
{
    static const char* const kSets[4] = {"ABCD", "0123", "YN?X", "TF-+"};
    FileText line;
    line("\"B/\"");
    line("\"E A/\"");
    line("\"X A B/\"");
    for (int form = 0; form <= 26; ++form) {
        if (form > 0) {
            line("\"T %c %03d %02d/\"", 'A' + form - 1, 996, 40);
            line("\"+ 1 . >/\"");
            line("\"G 03 02 02 05/\"");
        }
        line("\"H %05d/\"", 120);
        line("\"C %03d/\"", 15);
        line("\"L 999 46 46/\"");
        for (int m = 0; m < 6; ++m)
            line("\"M %03d %02d %02d/\"", 970 + m * 4, 2, 44);
        for (int d = 1; d <= 99; ++d)
            line("\"D %02d %s/\"", d, kSets[d % 4]);
        // Four options down the card, thirty questions along it: 11 bands of
        // 31 blocks fill the card up to the detection lines.
        for (int band = 0; band < 11; ++band)
            for (int k = 0; k < 31; ++k)
                line("\"F %03d %02d D S %02d %02d R/\"", 5 + 31 * k, 46 - 4 * band, (band * 31 + k) % 99 + 1, 30);
    }
    return line.Text;
}
