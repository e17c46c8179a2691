// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/Codecs.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

namespace gcodec {

namespace {

// A colour pixel to grey with the usual luma weights, as scanners' grey mode does.
inline unsigned char Luma(unsigned r, unsigned g, unsigned b)
{
    return static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

} // namespace

cv::Mat DecodeJpeg(const std::vector<unsigned char>& bytes, int shrink)
{
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    if (!tj)
        return {};
    int w = 0, h = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &space) != 0
        || w <= 0 || h <= 0)
        return {};
    if (shrink == 2 || shrink == 4 || shrink == 8) {
        const tjscalingfactor f{1, shrink};
        w = TJSCALED(w, f);
        h = TJSCALED(h, f);
    }
    cv::Mat grey(h, w, CV_8UC1);
    // A JPEG cut short still gives its upper part, with a warning: that is a
    // damaged scan, and a damaged scan is refused rather than half read.
    if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), grey.data, w,
            static_cast<int>(grey.step), h, TJPF_GRAY, TJFLAG_ACCURATEDCT)
        != 0)
        return {};
    return grey;
}

cv::Mat DecodePng(const std::vector<unsigned char>& bytes)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // Colour becomes grey by the luma weights, as OpenCV converts it, not by
    // libpng's linear mixing, so that a PNG and a JPEG of one scan read
    // alike; alpha is laid over white paper.
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const png_color white = {255, 255, 255};
    cv::Mat pixels(static_cast<int>(image.height), static_cast<int>(image.width), colour ? CV_8UC3 : CV_8UC1);
    if (!png_image_finish_read(&image, &white, pixels.data, static_cast<png_int_32>(pixels.step), nullptr)) {
        png_image_free(&image);
        return {};
    }
    if (!colour)
        return pixels;
    cv::Mat grey;
    cv::cvtColor(pixels, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

namespace {

// libtiff reads through these from the bytes in memory.
struct TiffBytes {
    const std::vector<unsigned char>* Bytes;
    toff_t At = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* t = static_cast<TiffBytes*>(h);
    const toff_t left = t->At < t->Bytes->size() ? t->Bytes->size() - t->At : 0;
    const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(size));
    std::memcpy(buf, t->Bytes->data() + t->At, n);
    t->At += n;
    return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* t = static_cast<TiffBytes*>(h);
    const toff_t base = whence == SEEK_CUR ? t->At : whence == SEEK_END ? t->Bytes->size() : 0;
    t->At = base + off;
    return t->At;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffBytes*>(h)->Bytes->size(); }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff would print its complaints on stderr; the reason reaches the user
// as the decoder's refusal instead.
void TiffQuiet(const char*, const char*, va_list) {}

} // namespace

namespace {

using TiffHandle = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffHandle OpenTiff(TiffBytes* source)
{
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    return TiffHandle(TIFFClientOpen("scan", "rm", source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                          TiffMap, TiffUnmap),
        TIFFClose);
}

} // namespace

int TiffPages(const std::vector<unsigned char>& bytes, int limit)
{
    TiffBytes source{&bytes};
    const TiffHandle tif = OpenTiff(&source);
    if (!tif)
        return 0;
    // A page that says another follows, which cannot be read, is a file cut
    // short (libtiff also refuses a chain of pages that loops back on itself):
    // damaged, not a file of fewer sheets.
    int pages = 1;
    while (pages <= limit && !TIFFLastDirectory(tif.get())) {
        if (!TIFFReadDirectory(tif.get()))
            return 0;
        ++pages;
    }
    return pages;
}

cv::Mat DecodeTiff(const std::vector<unsigned char>& bytes, long long maxPixels, int page)
{
    TiffBytes source{&bytes};
    const TiffHandle tif = OpenTiff(&source);
    if (!tif || page < 1 || (page > 1 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page - 1))))
        return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || static_cast<long long>(w) * h > maxPixels)
        return {};
    std::vector<uint32_t> raster(static_cast<std::size_t>(w) * h);
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
        return {};
    cv::Mat grey(static_cast<int>(h), static_cast<int>(w), CV_8UC1);
    for (uint32_t y = 0; y < h; ++y) {
        unsigned char* q = grey.ptr<unsigned char>(static_cast<int>(y));
        const uint32_t* p = raster.data() + static_cast<std::size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = p[x];
            const unsigned a = TIFFGetA(v);
            // Premultiplied over white paper.
            q[x] = Luma(TIFFGetR(v) + 255 - a, TIFFGetG(v) + 255 - a, TIFFGetB(v) + 255 - a);
        }
    }
    return grey;
}

namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | (std::uint32_t(p[1]) << 8); }
std::uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

} // namespace

// Windows bitmaps as scanners write them: uncompressed, 1, 4, 8, 24 or 32 bits
// a pixel, bottom-up or top-down.
cv::Mat DecodeBmp(const std::vector<unsigned char>& b)
{
    const std::size_t n = b.size();
    if (n < 54 || b[0] != 'B' || b[1] != 'M')
        return {};
    const std::uint32_t dataAt = Le32(&b[10]), headerSize = Le32(&b[14]);
    if (headerSize < 40 || 14 + headerSize > n)
        return {};
    const std::int32_t w = static_cast<std::int32_t>(Le32(&b[18]));
    const std::int32_t hSigned = static_cast<std::int32_t>(Le32(&b[22]));
    const std::uint32_t bits = Le16(&b[28]), compression = Le32(&b[30]);
    const bool topDown = hSigned < 0;
    const std::int64_t h = topDown ? -static_cast<std::int64_t>(hSigned) : hSigned;
    const bool fields32 = compression == 3 && bits == 32;
    if (w <= 0 || h <= 0 || (compression != 0 && !fields32) || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return {};
    const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    if (dataAt > n || stride * static_cast<std::uint64_t>(h) > n - dataAt)
        return {};
    std::vector<unsigned char> palette(256, 0);
    if (bits <= 8) {
        const std::uint32_t colours = Le32(&b[46]) ? Le32(&b[46]) : (1u << bits);
        const std::size_t at = 14 + headerSize;
        for (std::uint32_t i = 0; i < colours && i < 256 && at + 4 * i + 3 <= n; ++i)
            palette[i] = Luma(b[at + 4 * i + 2], b[at + 4 * i + 1], b[at + 4 * i]);
    }
    cv::Mat grey(static_cast<int>(h), w, CV_8UC1);
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* row = b.data() + dataAt + stride * static_cast<std::uint64_t>(topDown ? y : h - 1 - y);
        unsigned char* q = grey.ptr<unsigned char>(static_cast<int>(y));
        for (std::int32_t x = 0; x < w; ++x) {
            switch (bits) {
            case 1: q[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: q[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
            case 8: q[x] = palette[row[x]]; break;
            case 24: q[x] = Luma(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            default: q[x] = Luma(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
            }
        }
    }
    return grey;
}

std::vector<unsigned char> EncodePng(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        return {};
    cv::Mat src = image.isContinuous() ? image : image.clone();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(src.cols);
    png.height = static_cast<png_uint_32>(src.rows);
    png.format = src.channels() == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(png, size, 0, src.data, static_cast<png_int_32>(src.step), nullptr))
        return {};
    std::vector<unsigned char> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, src.data, static_cast<png_int_32>(src.step), nullptr))
        return {};
    out.resize(size);
    return out;
}

} // namespace gcodec
