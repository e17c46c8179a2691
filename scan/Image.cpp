// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding card images into one grey channel, with the size read from the
// file's header first so that a huge image is refused before it is decoded.
#include "scan/Image.h"
#include "scan/Codecs.h"
#include "scan/InputFile.h"
#include "scan/Pdf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Big- and little-endian readers at a byte pointer, with no bounds checks: each caller checks
// first that the bytes lie inside the file. Bytes 00 00 01 00 read by Big32 give 256.
std::uint32_t Big16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return (Big16(p) << 16) | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return (std::uint32_t(p[1]) << 8) | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return (Little16(p + 2) << 16) | Little16(p); }

// Other covers anything whose first bytes match no signature; it is refused later, in the
// decoder's switch, with the list of readable formats.
enum class Kind { Png, Jpeg, Tiff, Bmp, Pdf, Other };

// The picture format, from the file's first bytes.
Kind KindOf(const std::vector<unsigned char>& b)
{
    const std::size_t n = b.size();
    const unsigned char* p = b.data();
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Kind::Png;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return Kind::Jpeg;
    // Both TIFF byte orders: "II" for little-endian and "MM" for big-endian, each followed by 42.
    if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0))
        return Kind::Tiff;
    if (n >= 2 && p[0] == 'B' && p[1] == 'M')
        return Kind::Bmp;
    // A PDF's header may follow some bytes of junk, within its first kilobyte.
    static const unsigned char pdf[] = {'%', 'P', 'D', 'F', '-'};
    // std::search returns the window's end when nothing matches, so the PDF marker counts only if
    // it starts within the first min(n, 1024) bytes.
    if (std::search(p, p + std::min<std::size_t>(n, 1024), pdf, pdf + 5) != p + std::min<std::size_t>(n, 1024))
        return Kind::Pdf;
    return Kind::Other;
}

// Width and height as the header of a PNG, JPEG, BMP or TIFF file states
// them; false when the header does not say (another format, or cut short).
bool HeaderSize(const std::vector<unsigned char>& b, Kind kind, long long& w, long long& h)
{
    const std::size_t n = b.size();
    const unsigned char* p = b.data();
    // A PNG's IHDR chunk holds the width at offset 16 and the height at 20. These values are taken
    // as stated and not checked for zero here.
    if (kind == Kind::Png && n >= 24) {
        w = Big32(p + 16);
        h = Big32(p + 20);
        return true;
    }
    // A BMP stores its height signed, negative for top-down rows. The magnitude is kept so both
    // row orders compare alike against the limit.
    if (kind == Kind::Bmp && n >= 26) {
        w = static_cast<std::int32_t>(Little32(p + 18));
        h = static_cast<std::int32_t>(Little32(p + 22));
        w = w < 0 ? -w : w;
        h = h < 0 ? -h : h;
        return true;
    }
    if (kind == Kind::Jpeg && n >= 4) {
        // Segments follow the start marker; a start-of-frame segment holds the size.
        std::size_t i = 2;
        // The bound keeps bytes i+5 to i+8, where a frame header's size lies, inside the file.
        while (i + 9 < n) {
            if (p[i] != 0xFF) {
                ++i;
                continue;
            }
            const unsigned char m = p[i + 1];
            if (m == 0xFF) {
                ++i;
                continue;
            }
            // Start of image, TEM and the restart markers have no length field, so only their two
            // marker bytes are stepped over.
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                continue;
            }
            // A frame header gives height before width. For example, FF C0 00 11 08 0B B8 09 C4
            // gives h = 3000 and w = 2500. C4, C8 and CC share the range but are not frames.
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                h = Big16(p + i + 5);
                w = Big16(p + i + 7);
                return true;
            }
            // The length counts its own two bytes. A length of 0 still advances i by 2, so the
            // loop always ends.
            i += 2 + Big16(p + i + 2);
        }
        return false;
    }
    if (kind == Kind::Tiff && n >= 8) {
        const bool le = p[0] == 'I';
        auto u16 = [&](std::size_t at) { return le ? Little16(p + at) : Big16(p + at); };
        auto u32 = [&](std::size_t at) { return le ? Little32(p + at) : Big32(p + at); };
        // Only the first directory is read, so a multi-page TIFF is measured by its first page.
        // DecodeTiff checks each page it decodes against the same limit.
        const std::size_t ifd = u32(4);
        if (ifd + 2 > n)
            return false;
        const std::size_t count = u16(ifd);
        // -1 means "not found", so a directory lacking tag 256 (width) or 257 (length) gives
        // false. Type 3 is a 16-bit value; anything else is read as 32 bits.
        w = h = -1;
        for (std::size_t e = 0; e < count && ifd + 2 + e * 12 + 12 <= n; ++e) {
            const std::size_t at = ifd + 2 + e * 12;
            const std::uint32_t tag = u16(at), type = u16(at + 2);
            const long long value = type == 3 ? u16(at + 8) : u32(at + 8);
            if (tag == 256)
                w = value;
            else if (tag == 257)
                h = value;
        }
        return w >= 0 && h >= 0;
    }
    return false;
}

std::string TooLarge(long long w, long long h)
{
    // The limit is shown in whole millions, rounded down by the integer division.
    return "图像太大：" + std::to_string(w) + "×" + std::to_string(h)
        + " 像素，最多可读 " + std::to_string(MaxImagePixels / 1000000) + " 百万像素";
}

// The resolution a PNG (pHYs) or JPEG (JFIF) file states in its head, in
// dots per inch; 0 when it states none.
double StatedDpi(const std::vector<unsigned char>& b, Kind kind)
{
    // Resolution is looked for only in the first 64 KiB.
    const std::size_t n = std::min<std::size_t>(b.size(), 1 << 16);
    const unsigned char* p = b.data();
    if (kind == Kind::Png) {
        for (std::size_t at = 8; at + 8 <= n;) {
            const std::uint32_t len = Big32(p + at);
            const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
            // Only the horizontal density is used, and only when the unit byte says metres. For
            // example, 11811 per metre × 0.0254 gives about 300 dpi.
            if (type == "pHYs" && len >= 9 && at + 17 <= n) {
                const std::uint32_t ppm = Big32(p + at + 8);
                return p[at + 16] == 1 && ppm > 0 ? ppm * 0.0254 : 0;
            }
            // The chunk walk stops at image data, at the end, or at a length that cannot fit the
            // window.
            if (type == "IDAT" || type == "IEND" || len > n)
                break;
            at += 12 + std::size_t(len);
        }
        return 0;
    }
    if (kind == Kind::Jpeg) {
        static const unsigned char jfif[] = {'J', 'F', 'I', 'F', 0};
        const unsigned char* end = p + n;
        const unsigned char* app0 = std::search(p, end, jfif, jfif + 5);
        if (app0 == end || app0 + 12 > end)
            return 0;
        const int units = app0[7];
        const int density = (app0[8] << 8) | app0[9];
        // Unit 1 is dots per inch. Unit 2 is dots per centimetre, so 118 becomes 299.72. Unit 0
        // states only an aspect ratio and gives 0.
        return units == 1 ? density : units == 2 ? density * 2.54 : 0;
    }
    return 0;
}

std::string TooManyPages(const std::string& count)
{
    // `count` brings its own spaces, so callers can pass either " 12 " or "超过 N ".
    return "文件有" + count + "页，一个文件最多读 " + std::to_string(MaxPagesPerFile) + " 页";
}

// The pages of a PDF, or 0 with why.
int PdfPages(const std::vector<unsigned char>& bytes, std::string* why)
{
    const int pages = PdfPageCount(bytes, why);
    if (pages > MaxPagesPerFile) {
        *why = TooManyPages(" " + std::to_string(pages) + " ");
        return 0;
    }
    return pages;
}

} // namespace

int ImagePages(const std::vector<unsigned char>& bytes, std::string* why)
{
    // On failure this returns 0 with `why` set. Formats other than TIFF and PDF, unrecognised
    // bytes included, count as one page and are refused only when decoded.
    if (bytes.empty()) {
        *why = "图像文件是空的";
        return 0;
    }
    switch (KindOf(bytes)) {
    case Kind::Tiff: {
        // TiffPages stops at limit + 1, so a file with too many pages is recognised without
        // walking its whole chain.
        const int pages = gcodec::TiffPages(bytes, MaxPagesPerFile);
        if (pages == 0)
            *why = "图像已损坏，无法读取";
        else if (pages > MaxPagesPerFile)
            *why = TooManyPages("超过 " + std::to_string(MaxPagesPerFile) + " ");
        return pages > MaxPagesPerFile ? 0 : pages;
    }
    case Kind::Pdf:
        return PdfPages(bytes, why);
    default:
        return 1;
    }
}

GDecoded DecodeImageBytes(const std::vector<unsigned char>& bytes, int page, double fewestDpi)
{
    GDecoded out;
    if (bytes.empty()) {
        out.Error = "图像文件是空的";
        return out;
    }
    const Kind kind = KindOf(bytes);
    if (kind == Kind::Pdf) {
        const int pages = PdfPages(bytes, &out.Error);
        if (pages == 0)
            return out;
        if (page > pages) {
            out.Error = "没有第 " + std::to_string(page) + " 页（共 " + std::to_string(pages) + " 页）";
            return out;
        }
        // A page below 1 is read as page 1. The renderer fills in the resolution itself.
        out.Grey = PdfRenderPage(bytes, std::max(1, page), MaxImagePixels, &out.Dpi, &out.Error);
        return out;
    }
    if (page > 1 && kind != Kind::Tiff) {
        out.Error = "没有第 " + std::to_string(page) + " 页（共 1 页）";
        return out;
    }
    long long w = 0, h = 0;
    // Refusing here avoids allocating a huge image. When the header does not state a size,
    // decoding goes ahead and the check after decoding catches it.
    if (HeaderSize(bytes, kind, w, h) && w * h > MaxImagePixels) {
        out.Error = TooLarge(w, h);
        return out;
    }
    cv::Mat grey;
    const double stated = StatedDpi(bytes, kind);
    // Shrink doubles while half the current resolution still reaches fewestDpi. For example, with
    // 600 stated and 150 wanted: 300 gives 2, 150 gives 4, and 75 stops, so the image is decoded
    // at 150 dpi. A JPEG that states no resolution is never shrunk.
    int shrink = 1;
    if (kind == Kind::Jpeg && fewestDpi > 0)
        while (shrink < 8 && stated / (2 * shrink) >= fewestDpi)
            shrink *= 2;
    switch (kind) {
    case Kind::Jpeg: grey = gcodec::DecodeJpeg(bytes, shrink); break;
    case Kind::Png: grey = gcodec::DecodePng(bytes); break;
    case Kind::Tiff: grey = gcodec::DecodeTiff(bytes, MaxImagePixels, std::max(1, page)); break;
    case Kind::Bmp: grey = gcodec::DecodeBmp(bytes); break;
    case Kind::Pdf:
    case Kind::Other:
        out.Error = "无法识别的图像：只能读取 PNG、JPEG、TIFF、BMP 图像和 PDF 文件";
        return out;
    }
    if (grey.empty()) {
        out.Error = "图像已损坏，无法读取";
        return out;
    }
    // This second check also covers sizes a header misstated.
    if (static_cast<long long>(grey.cols) * grey.rows > MaxImagePixels) {
        out.Error = TooLarge(grey.cols, grey.rows);
        return out;
    }
    out.Grey = grey;
    // Dpi stays 0 when the file states no resolution.
    out.Dpi = stated / shrink;
    return out;
}

GDecoded DecodeImageFile(const std::string& path, int page, double fewestDpi)
{
    GDecoded out;
    std::vector<unsigned char> bytes;
    if (!ReadInputFile(path, MaxImageFileBytes, &bytes, &out.Error)) {
        // FileRefused separates a file that could not be read from bytes that failed to decode.
        out.FileRefused = true;
        return out;
    }
    return DecodeImageBytes(bytes, page, fewestDpi);
}
