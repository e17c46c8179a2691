// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/Pdf.h"

#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

#include "scan/pdf/PdfModule.h"

namespace {

// Pages are rendered at this resolution: enough for the reading (cards are
// read from 150 dpi scans on), and a page of A4 stays under 4 million pixels.
constexpr double kRenderDpi = 200;
// Below this the cells of a card are too few pixels to read: a page so
// large that it would need less is refused.
constexpr double kLowestDpi = 72;

// Holds the module's resolved entry points. Handle is set only once the ABI check and all three
// function lookups have passed, so callers test Handle alone. Why keeps the reason from the last
// candidate that failed.
struct Module {
    void* Handle = nullptr;
    VelquorPdfPagesFn Pages = nullptr;
    VelquorPdfRenderFn Render = nullptr;
    VelquorPdfFreeFn Free = nullptr;
    std::string Why; // why it could not be loaded
};

// Reads the /proc/self/exe link. readlink does not null-terminate, so the string is built from the
// returned length n. For example, /opt/v/bin/velquor gives /opt/v/bin. The result is empty when
// the link cannot be read or holds no slash.
std::string ProgramFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The search runs once per process under call_once, so concurrent first calls are safe. The
// outcome is cached, failure included, so a later call never tries again. Candidates are tried in
// order (beside the program first, then the build location) and the first that passes wins.
const Module& Loaded()
{
    static Module module;
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<std::string> candidates;
        const std::string folder = ProgramFolder();
#ifdef VELQUOR_PDF_MODULE_FROM_BIN
        if (!folder.empty())
            candidates.push_back(folder + "/" VELQUOR_PDF_MODULE_FROM_BIN "/velquor-pdf.so");
#endif
#ifdef VELQUOR_PDF_MODULE_BUILT
        candidates.push_back(VELQUOR_PDF_MODULE_BUILT);
#endif
        for (const std::string& path : candidates) {
            // A file that cannot be read leaves Why untouched, so when no candidate exists the
            // reason is the not-installed message set below.
            if (::access(path.c_str(), R_OK) != 0)
                continue;
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* e = ::dlerror();
                // Each failing candidate overwrites Why, so the reason reported is that of the
                // last candidate tried.
                module.Why = "PDF 模块无法载入（" + std::string(e ? e : path) + "）";
                continue;
            }
            auto abi = reinterpret_cast<VelquorPdfAbiFn>(::dlsym(handle, "velquor_pdf_abi"));
            module.Pages = reinterpret_cast<VelquorPdfPagesFn>(::dlsym(handle, "velquor_pdf_pages"));
            module.Render = reinterpret_cast<VelquorPdfRenderFn>(::dlsym(handle, "velquor_pdf_render"));
            module.Free = reinterpret_cast<VelquorPdfFreeFn>(::dlsym(handle, "velquor_pdf_free"));
            // The function pointers are trusted only after the ABI number matches. On a mismatch
            // they are reset, so none can point into the library just closed.
            if (!abi || abi() != VELQUOR_PDF_ABI || !module.Pages || !module.Render || !module.Free) {
                ::dlclose(handle);
                module.Pages = nullptr;
                module.Render = nullptr;
                module.Free = nullptr;
                module.Why = "PDF 模块 " + path + " 与程序的版本不符";
                continue;
            }
            module.Handle = handle;
            // An earlier candidate may have set Why before this one loaded.
            module.Why.clear();
            return;
        }
        if (module.Why.empty())
            module.Why = "没有安装读 PDF 的模块（velquor-pdf.so）";
    });
    return module;
}

// Turns a negative module status into a reason for the user; any status not listed reads as a
// damaged file.
std::string Said(int status)
{
    switch (status) {
    case VelquorPdfLocked: return "PDF 文件有密码保护，无法读取";
    case VelquorPdfNoPage: return "PDF 文件中没有这一页";
    case VelquorPdfTooLarge: return "PDF 页面太大，无法按答题卡读取";
    case VelquorPdfNoMemory: return "内存不足，无法读取 PDF 页面";
    default: return "PDF 文件已损坏，无法读取";
    }
}

} // namespace

int PdfPageCount(const std::vector<unsigned char>& bytes, std::string* why)
{
    const Module& m = Loaded();
    if (!m.Handle) {
        *why = m.Why;
        return 0;
    }
    // The module returns the page count, 0 for none, or a negative status.
    const int pages = m.Pages(bytes.data(), bytes.size());
    if (pages <= 0) {
        *why = pages == 0 ? "PDF 文件中没有页面" : Said(pages);
        return 0;
    }
    return pages;
}

cv::Mat PdfRenderPage(const std::vector<unsigned char>& bytes, int page, long long maxPixels, double* dpi,
    std::string* why)
{
    const Module& m = Loaded();
    if (!m.Handle) {
        *why = m.Why;
        return {};
    }
    VelquorPdfPage out;
    // The page is asked for at kRenderDpi; kLowestDpi and maxPixels bound how far the module may
    // lower it.
    const int status = m.Render(bytes.data(), bytes.size(), page, kRenderDpi, kLowestDpi, maxPixels, &out);
    if (status != VelquorPdfOk) {
        *why = Said(status);
        return {};
    }
    // Rows are copied one by one because the module's rows lie Stride bytes apart. The copy is
    // owned by the Mat, so the module's buffer can then be freed with the module's own Free. dpi
    // is written only on success.
    cv::Mat grey(out.Height, out.Width, CV_8UC1);
    for (int y = 0; y < out.Height; ++y)
        std::memcpy(grey.ptr(y), out.Pixels + out.Stride * static_cast<std::size_t>(y), static_cast<std::size_t>(out.Width));
    m.Free(out.Pixels);
    *dpi = out.Dpi;
    return grey;
}
