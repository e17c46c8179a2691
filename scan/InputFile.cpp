// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "是文件夹";
    if (S_ISFIFO(mode))
        return "是管道";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "是设备";
    if (S_ISSOCK(mode))
        return "是套接字";
    return "是特殊文件";
}

std::string OpenReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "文件不存在";
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case ELOOP:
        return "符号链接层数太多";
    case ENAMETOOLONG:
        return "路径太长";
    default:
        return "无法打开（错误 " + std::to_string(error) + "）";
    }
}

struct Fd {
    int Value;
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
};

std::string MiB(long long bytes)
{
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

bool ReadInputFile(const std::string& path, long long limit, std::vector<unsigned char>* bytes, std::string* why)
{
    bytes->clear();
    // O_NONBLOCK: opening a pipe with no writer, or a device that waits for
    // a line, returns at once; the type is judged on what was opened, so a
    // file swapped between a look and the open cannot slip through.
    Fd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (fd.Value < 0) {
        const int error = errno;
        struct stat st;
        *why = error != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)
            ? KindOf(st.st_mode) + "，不是普通文件"
            : OpenReason(error);
        return false;
    }
    struct stat st;
    if (::fstat(fd.Value, &st) != 0) {
        *why = "无法读取文件信息";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = KindOf(st.st_mode) + "，不是普通文件";
        return false;
    }
    if (st.st_size > limit) {
        *why = "文件大于 " + MiB(limit);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        // A file that grew since fstat is read up to one byte past the limit.
        if (have == bytes->size()) {
            if (static_cast<long long>(have) > limit)
                break;
            bytes->resize(std::min<std::size_t>(static_cast<std::size_t>(limit) + 1, have + 65536));
        }
        const ssize_t n = ::read(fd.Value, bytes->data() + have, bytes->size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = "读取时出错（错误 " + std::to_string(errno) + "）";
            bytes->clear();
            return false;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    bytes->resize(have);
    if (static_cast<long long>(have) > limit) {
        *why = "文件大于 " + MiB(limit);
        bytes->clear();
        return false;
    }
    return true;
}
