// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding card images. Scans and photos arrive as PNG, JPEG, TIFF or BMP;
// everything after decoding works on one 8-bit grey channel, dark ink low.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

struct GDecoded {
    cv::Mat Grey;        // CV_8UC1; empty when the image could not be used
    std::string Error;   // UTF-8, in Chinese, for the user; empty on success
    double Dpi = 0;      // the resolution the file states (PNG pHYs, JPEG JFIF), else 0
    bool FileRefused = false; // the path named no readable regular file: nothing was decoded
};

// Larger images are refused before decoding: a card at 600 dpi is far below.
constexpr long long MaxImagePixels = 120LL * 1000 * 1000;

// A sheet feeder's stack comes as one PDF or one TIFF of many pages, a sheet
// each; a file of more pages than this is refused before any is read.
constexpr int MaxPagesPerFile = 1000;

// How many pages the picture in `bytes` holds: 1 for a PNG, JPEG, BMP or a
// TIFF of one page. 0 with the reason (Chinese, no path) when it cannot be
// told, or the file holds more than MaxPagesPerFile.
int ImagePages(const std::vector<unsigned char>& bytes, std::string* why);

// Reads the file through the input door (scan/InputFile.h): a folder, a pipe,
// a device or an oversized file is refused with the reason, never read. The
// error names no path; the caller puts the file's name in front of it.
// `page` from 1 is that page of a file of several; 0 the first page (a PDF's
// page count is checked even then).
GDecoded DecodeImageFile(const std::string& path, int page = 0, double fewestDpi = 0);
// With `fewestDpi`, a JPEG that states its resolution and has at least
// twice that many pixels to the inch is decoded 2, 4 or 8 times smaller, as
// long as it keeps `fewestDpi`: a 600-dpi scan is read at 150 dpi for a
// sixteenth of the pixels. A file that states nothing is decoded whole.
GDecoded DecodeImageBytes(const std::vector<unsigned char>& bytes, int page = 0, double fewestDpi = 0);
