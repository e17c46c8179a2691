// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Pages of a sheet feeder's PDF, rendered by the PDF module (velquor-pdf.so,
// built on poppler) that is loaded the first time a PDF is read: the editor
// and every batch without a PDF start without poppler and the libraries it
// brings. The module lies in the library folder beside the program's
// (lib/velquor/), or, for a run from the build tree, where it was built.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The number of pages, or 0 with the reason (Chinese, no path).
int PdfPageCount(const std::vector<unsigned char>& bytes, std::string* why);

// Page `page` (from 1) in grey at the resolution a card is read at, or lower
// so that it stays within `maxPixels`; empty with the reason. `dpi` gets the
// resolution used.
cv::Mat PdfRenderPage(const std::vector<unsigned char>& bytes, int page, long long maxPixels, double* dpi,
    std::string* why);
