// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Whether two pictures show the same pixels, whatever their files' bytes
// (PNG compression and chunks may differ between encoders):
//   same_pixels A B
// Exit 0 when they do, 1 when they differ (the first differing pixel is
// named), 2 when one cannot be read.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A B\n");
        return 2;
    }
    QImage a(QString::fromLocal8Bit(argv[1])), b(QString::fromLocal8Bit(argv[2]));
    if (a.isNull() || b.isNull()) {
        std::fprintf(stderr, "same_pixels: %s cannot be read\n", a.isNull() ? argv[1] : argv[2]);
        return 2;
    }
    if (a.size() != b.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(), b.height());
        return 1;
    }
    a = a.convertToFormat(QImage::Format_ARGB32);
    b = b.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x] && (qAlpha(ra[x]) != 0 || qAlpha(rb[x]) != 0)) {
                if (differing++ == 0)
                    firstX = x, firstY = y;
            }
    }
    if (differing) {
        std::printf("%ld pixels differ, the first at (%d, %d)\n", differing, firstX, firstY);
        return 1;
    }
    return 0;
}
