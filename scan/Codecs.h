// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The picture formats a card arrives in, each decoded by the small library
// made for it (libjpeg-turbo, libpng, libtiff) and BMP by hand, straight to
// one 8-bit grey channel. OpenCV's own image codecs would bring a hundred
// libraries for formats no scanner writes.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace gcodec {

// Each returns an empty Mat when the bytes are not a picture of its format
// or are damaged (the user is told the picture is damaged; the libraries'
// own words are English and say nothing a teacher can act on). The header's
// size has been checked against the limit before these run.
// `shrink` 1, 2, 4 or 8: the picture decoded that many times smaller, in
// the JPEG's own transform, which then touches a fraction of the pixels.
cv::Mat DecodeJpeg(const std::vector<unsigned char>& bytes, int shrink = 1);
cv::Mat DecodePng(const std::vector<unsigned char>& bytes);
// `page` from 1: a sheet feeder's TIFF holds a sheet per page (directory).
cv::Mat DecodeTiff(const std::vector<unsigned char>& bytes, long long maxPixels, int page = 1);
// The pages of a TIFF, counted up to `limit` + 1; 0 when it is no TIFF or
// a page cannot be reached (cut short).
int TiffPages(const std::vector<unsigned char>& bytes, int limit);
cv::Mat DecodeBmp(const std::vector<unsigned char>& bytes);

// A PNG of an 8-bit grey or 3-channel BGR image; empty on failure.
std::vector<unsigned char> EncodePng(const cv::Mat& image);

} // namespace gcodec
