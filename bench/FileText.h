// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the text of a generated format file one printf-style line at a
// time, each ended by CR LF as the reader wants.
#pragma once

#include <cstdio>
#include <string>

struct FileText {
    std::string Text;
    template <class... Args>
    void operator()(const char* fmt, Args... args)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, args...);
        Text += buf;
        Text += "\r\n";
    }
};
