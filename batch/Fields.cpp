// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/Fields.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <mutex>

namespace {

void AppendHex(std::string& out, unsigned char c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

// The code point starting at `at` in UTF-8 text, and its length; a byte
// that starts no character counts as itself.
char32_t CodePoint(const std::string& s, std::size_t at, std::size_t* length)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (at + n > s.size())
        n = 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (b(at + i) & 0x3f);
    *length = n;
    return cp;
}

// White space as a spreadsheet trims it off a field's ends: ASCII's and
// Unicode's spaces and separators (the ideographic space among them).
bool IsSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

bool SpaceAtAnEnd(const std::string& s)
{
    if (s.empty())
        return false;
    std::size_t n = 0;
    if (IsSpace(CodePoint(s, 0, &n)))
        return true;
    // The last character: step back over continuation bytes.
    std::size_t at = s.size() - 1;
    for (int k = 0; k < 3 && at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80; ++k)
        --at;
    return IsSpace(CodePoint(s, at, &n)) && at + n == s.size();
}

} // namespace

std::string TsvField(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == '\\')
            AppendHex(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string CsvField(const std::string& utf8)
{
    if (utf8.find_first_of(",\"\r\n") == std::string::npos && !SpaceAtAnEnd(utf8))
        return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

std::string EscapedRecordBytes(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7f || c == '\\')
            AppendHex(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

namespace {
std::atomic<GbkDecoder>& Decoder()
{
    static std::atomic<GbkDecoder> decoder{nullptr};
    return decoder;
}
} // namespace

void SetGbkDecoder(GbkDecoder decoder)
{
    Decoder() = decoder;
}

std::string GbkToUtf8(const std::string& bytes)
{
    if (const GbkDecoder decode = Decoder())
        return decode(bytes);
    bool ascii = true;
    for (unsigned char c : bytes)
        ascii = ascii && c < 0x80;
    if (ascii)
        return bytes;
    // One converter for the process, used under a lock: iconv keeps state.
    static std::mutex lock;
    static iconv_t gbk = iconv_open("UTF-8", "GBK");
    std::lock_guard<std::mutex> hold(lock);
    std::string out;
    if (gbk == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : bytes)
            out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
        return out;
    }
    iconv(gbk, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    char buf[256];
    while (left > 0) {
        char* to = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = iconv(gbk, &in, &left, &to, &room);
        out.append(buf, static_cast<std::size_t>(to - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // No GBK character here (or one cut off at the end): one byte
            // stands for U+FFFD and the rest goes on.
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
            iconv(gbk, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}
