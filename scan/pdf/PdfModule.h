// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the PDF module (velquor-pdf.so) offers the program that loads it: a
// plain C interface, so that the program needs neither poppler's headers nor
// its libraries until a PDF is read.
#pragma once

#include <cstddef>

extern "C" {

// Raised whenever the functions below change.
#define VELQUOR_PDF_ABI 1

enum VelquorPdfStatus {
    VelquorPdfOk = 0,
    VelquorPdfDamaged = -1,  // not a PDF poppler can open
    VelquorPdfLocked = -2,   // opens only with a password
    VelquorPdfNoPage = -3,   // no such page
    VelquorPdfTooLarge = -4, // the page is too large even at the lowest resolution read
    VelquorPdfNoMemory = -5,
};

struct VelquorPdfPage {
    unsigned char* Pixels; // 8-bit grey, rows `Stride` bytes apart; free with velquor_pdf_free
    int Width, Height;
    std::size_t Stride;
    double Dpi;            // the resolution it was rendered at
};

typedef int (*VelquorPdfAbiFn)(void);
// The number of pages (>= 0), or a VelquorPdfStatus.
typedef int (*VelquorPdfPagesFn)(const unsigned char* data, std::size_t size);
// Renders page `page` (from 1) at `dpi`, or lower so that it stays within
// `maxPixels`, but not under `minDpi`.
typedef int (*VelquorPdfRenderFn)(const unsigned char* data, std::size_t size, int page, double dpi, double minDpi,
    long long maxPixels, VelquorPdfPage* out);
typedef void (*VelquorPdfFreeFn)(unsigned char* pixels);
}
