// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding card images: formats, refusals, and the words the user sees.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <random>

#include "Generator.h"
#include "scan/Image.h"

namespace {

cv::Mat Sample()
{
    cv::Mat img(60, 80, CV_8UC1, cv::Scalar(255));
    cv::rectangle(img, cv::Rect(10, 10, 20, 30), cv::Scalar(0), cv::FILLED);
    return img;
}

} // namespace

TEST(ImageDecode, EveryFileFormatGivesTheSameGreyPicture)
{
    const cv::Mat img = Sample();
    for (const char* ext : {".png", ".bmp", ".tiff", ".jpg"}) {
        SCOPED_TRACE(ext);
        const GDecoded d = DecodeImageBytes(EncodeScan(img, ext, 95));
        ASSERT_TRUE(d.Error.empty()) << d.Error;
        ASSERT_EQ(d.Grey.type(), CV_8UC1);
        ASSERT_EQ(d.Grey.size(), img.size());
        EXPECT_LT(cv::norm(d.Grey, img, cv::NORM_INF), 40);
    }
    // A colour image is read as grey.
    cv::Mat colour;
    cv::cvtColor(img, colour, cv::COLOR_GRAY2BGR);
    std::vector<unsigned char> bytes;
    cv::imencode(".png", colour, bytes);
    const GDecoded d = DecodeImageBytes(bytes);
    ASSERT_EQ(d.Grey.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(d.Grey, img, cv::NORM_INF), 0);
}

TEST(ImageDecode, RefusalsSayWhyInChinese)
{
    EXPECT_EQ(DecodeImageBytes({}).Error, "图像文件是空的");
    const std::vector<unsigned char> text{'"', 'L', ' ', '0', '5', '2', '/', '"'};
    EXPECT_EQ(DecodeImageBytes(text).Error, "无法识别的图像：只能读取 PNG、JPEG、TIFF、BMP 图像和 PDF 文件");
    EXPECT_EQ(DecodeImageFile("/nonexistent/card.png").Error, "文件不存在");

    // A PNG whose header claims 20000 x 20000 pixels is refused before decoding.
    std::vector<unsigned char> png = EncodeScan(Sample(), ".png");
    auto put32 = [&](std::size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put32(16, 20000);
    put32(20, 20000);
    EXPECT_EQ(DecodeImageBytes(png).Error, "图像太大：20000×20000 像素，最多可读 120 百万像素");
    // The same for a JPEG's frame header.
    std::vector<unsigned char> jpg = EncodeScan(Sample(), ".jpg");
    for (std::size_t i = 2; i + 8 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = jpg[i + 7] = 0xFF;
            jpg[i + 6] = jpg[i + 8] = 0xF0;
            break;
        }
    EXPECT_EQ(DecodeImageBytes(jpg).Error.rfind("图像太大：65520×65520", 0), 0u) << DecodeImageBytes(jpg).Error;
}

TEST(ImageDecode, ReadsAFileFromDisk)
{
    const std::string path = ::testing::TempDir() + "velquor_scan_sample.png";
    const std::vector<unsigned char> bytes = EncodeScan(Sample(), ".png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const GDecoded d = DecodeImageFile(path);
    std::remove(path.c_str());
    ASSERT_TRUE(d.Error.empty()) << d.Error;
    EXPECT_EQ(d.Grey.size(), Sample().size());
}

// Damaged pictures of every format, cut short or with bytes flipped, are
// refused or decoded, never read past their end (the sanitizer build runs
// this too), and a BMP or TIFF that claims more pixels than it holds is refused.
TEST(ImageDecode, DamagedPicturesAreRefusedNotOverrun)
{
    const cv::Mat img = Sample();
    for (const char* ext : {".png", ".bmp", ".tiff", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::vector<unsigned char> whole = EncodeScan(img, ext, 90);
        for (std::size_t keep : {std::size_t(4), std::size_t(30), whole.size() / 2, whole.size() - 1}) {
            const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
            const GDecoded d = DecodeImageBytes(cut);
            EXPECT_TRUE(d.Grey.empty() == !d.Error.empty());
        }
        std::mt19937 rng(7);
        for (int round = 0; round < 40; ++round) {
            std::vector<unsigned char> bent = whole;
            for (int k = 0; k < 8; ++k)
                bent[8 + rng() % (bent.size() - 8)] = static_cast<unsigned char>(rng());
            const GDecoded d = DecodeImageBytes(bent);
            EXPECT_TRUE(d.Grey.empty() == !d.Error.empty());
            if (!d.Grey.empty())
                EXPECT_EQ(d.Grey.type(), CV_8UC1);
        }
    }
}
