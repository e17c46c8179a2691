// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Format files for the image tests: the examples, and cards made up here.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "model/Formfile.h"

inline std::unique_ptr<GFormFile> LoadFormat(const std::string& bytes)
{
    auto file = std::make_unique<GFormFile>();
    file->LoadBytes(bytes);
    return file;
}

inline std::string ReadExample(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_EXAMPLES) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The first card of a file that has a size: the one a scan is lined up with.
inline const GForm* FirstSizedCard(const GFormFile& file)
{
    for (const GForm* card : file.Cards())
        if (card->Length() > 0 && card->Width() > 0 && (!card->Blocks.empty() || card->FlagCommand))
            return card;
    return nullptr;
}

// A card packed with bubbles: four blocks of ten-digit questions filling 40
// lanes over 50 rows, a detection line and the flag beside them.
inline const char* DenseFormat()
{
    return "\"T A 055 20/\"\r\n"
           "\"L 056 40 46/\"\r\n"
           "\"M 053 01 40/\"\r\n"
           "\"D 01 0123456789/\"\r\n"
           "\"F 001 40 D S 01 50 R/\"\r\n"
           "\"F 001 30 D S 01 50 R/\"\r\n"
           "\"F 001 20 D S 01 50 R/\"\r\n"
           "\"F 001 10 D S 01 50 R/\"\r\n";
}
