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
};

// Larger images are refused before decoding: a card at 600 dpi is far below.
constexpr long long MaxImagePixels = 120LL * 1000 * 1000;

GDecoded DecodeImageFile(const std::string& path);
GDecoded DecodeImageBytes(const std::vector<unsigned char>& bytes);
