// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF module: a sheet feeder's PDF, a scanned sheet per page, rendered
// page by page to grey pixels with poppler. Built as a library of its own and
// loaded by the program only when a PDF is read.
#include "PdfModule.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace {

// Poppler is not made to be entered from several threads at once; the
// batch's workers take turns here (reading the rendered page is where their
// time goes).
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// Poppler's complaints are English and go to stderr; the program says what
// it found in its own words.
void Quiet(const std::string&, void*) {}

struct Opened {
    std::unique_ptr<poppler::document> Doc;
    int Status = VelquorPdfOk;
};

Opened Open(const unsigned char* data, std::size_t size)
{
    poppler::set_debug_error_function(Quiet, nullptr);
    Opened o;
    if (size > static_cast<std::size_t>(0x7fffffff)) {
        o.Status = VelquorPdfDamaged;
        return o;
    }
    o.Doc.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (!o.Doc)
        o.Status = VelquorPdfDamaged;
    else if (o.Doc->is_locked())
        o.Status = VelquorPdfLocked;
    return o;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int velquor_pdf_abi(void)
{
    return VELQUOR_PDF_ABI;
}

__attribute__((visibility("default"))) int velquor_pdf_pages(const unsigned char* data, std::size_t size)
{
    std::lock_guard<std::mutex> hold(Lock());
    const Opened o = Open(data, size);
    if (o.Status != VelquorPdfOk)
        return o.Status;
    return o.Doc->pages();
}

__attribute__((visibility("default"))) int velquor_pdf_render(const unsigned char* data, std::size_t size, int page,
    double dpi, double minDpi, long long maxPixels, VelquorPdfPage* out)
{
    std::memset(out, 0, sizeof *out);
    std::lock_guard<std::mutex> hold(Lock());
    const Opened o = Open(data, size);
    if (o.Status != VelquorPdfOk)
        return o.Status;
    if (page < 1 || page > o.Doc->pages())
        return VelquorPdfNoPage;
    const std::unique_ptr<poppler::page> p(o.Doc->create_page(page - 1));
    if (!p)
        return VelquorPdfDamaged;
    // The size in points as rendered (the page's own turn included).
    poppler::rectf box = p->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    if (p->orientation() == poppler::page::landscape || p->orientation() == poppler::page::seascape)
        std::swap(w, h);
    if (!(w > 0 && h > 0))
        return VelquorPdfDamaged;
    const double pixelsAt1 = (w / 72) * (h / 72); // pixels a square inch at 1 dpi
    if (pixelsAt1 * dpi * dpi > static_cast<double>(maxPixels))
        dpi = std::sqrt(static_cast<double>(maxPixels) / pixelsAt1);
    if (dpi < minDpi)
        return VelquorPdfTooLarge;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    const poppler::image img = renderer.render_page(p.get(), dpi, dpi);
    if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
        return VelquorPdfDamaged;
    if (static_cast<long long>(img.width()) * img.height() > maxPixels)
        return VelquorPdfTooLarge;
    const std::size_t stride = static_cast<std::size_t>(img.width());
    auto* pixels = static_cast<unsigned char*>(std::malloc(stride * static_cast<std::size_t>(img.height())));
    if (!pixels)
        return VelquorPdfNoMemory;
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(pixels + stride * static_cast<std::size_t>(y), img.const_data() + static_cast<std::size_t>(y) * img.bytes_per_row(), stride);
    out->Pixels = pixels;
    out->Width = img.width();
    out->Height = img.height();
    out->Stride = stride;
    out->Dpi = dpi;
    return VelquorPdfOk;
}

__attribute__((visibility("default"))) void velquor_pdf_free(unsigned char* pixels)
{
    std::free(pixels);
}
}
