// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/document/FormatIO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ui/document/Codec.h"
#include "model/Formfile.h"
#include "model/Problems.h"

namespace {
// The refused-lines warning lists this many lines, then says how many more there are.
constexpr std::size_t kRefusedShown = 20;
// A refused line is shown up to this many characters.
constexpr int kRefusedLineChars = 80;

// A refused line as the warning shows it: GBK decoded, control bytes made
// visible, very long lines cut.
QString ShownLine(const std::string& bytes)
{
    QString text = codec::FromAnsi(bytes.substr(0, 4 * kRefusedLineChars));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0xFFFD);
    if (text.size() > kRefusedLineChars || bytes.size() > 4 * static_cast<std::size_t>(kRefusedLineChars))
        text = text.left(kRefusedLineChars) + QStringLiteral("……");
    return text;
}
QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

qint64 ModifiedNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void Describe(const QString& path, const struct stat& st, const QByteArray& bytes, TDiskStamp* stamp)
{
    if (!stamp)
        return;
    stamp->Path = path;
    stamp->Size = st.st_size;
    stamp->ModifiedNs = ModifiedNs(st);
    stamp->Digest = Digest(bytes);
}

// Reads a file that may be a format file: a regular, readable file of at most
// 16 MiB. False with the reason (one sentence) in `why` otherwise.
bool ReadFormatFile(const QString& path, QByteArray& bytes, QString& why, TDiskStamp* stamp)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        why = QStringLiteral("文件不存在。");
        return false;
    }
    // A folder, a named pipe or a device is no format file; a pipe would
    // also block the window in open(), and a device like /dev/zero never ends.
    if (!info.isFile()) {
        why = QStringLiteral("这不是一个普通文件（可能是文件夹、管道或设备）。");
        return false;
    }
    const QString tooLarge = QStringLiteral("文件大于 16 MB，不是格式文件。");
    if (info.size() > MaxFormatFileBytes) {
        why = tooLarge;
        return false;
    }
    if (!info.isReadable()) {
        why = QStringLiteral("没有读取这个文件的权限。");
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("文件无法读取（%1）。").arg(in.errorString());
        return false;
    }
    // One byte past the limit tells a file that grew since it was looked at.
    bytes = in.read(MaxFormatFileBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        why = QStringLiteral("读取文件时出错（%1）。").arg(in.errorString());
        return false;
    }
    if (bytes.size() > MaxFormatFileBytes) {
        why = tooLarge;
        return false;
    }
    struct stat st;
    if (stamp && ::fstat(in.handle(), &st) == 0)
        Describe(path, st, bytes, stamp);
    return true;
}

// ---- writing ------------------------------------------------------------------------

const QString kNameTaken = QStringLiteral("同名文件已存在，不会被替换。");
const QString kNotRegular = QStringLiteral("这不是一个普通文件（可能是文件夹、管道或设备），不会被替换。");

QString OpenFailed(const QString& reason)
{
    return QStringLiteral("文件打开时出错，保存失败！\n%1").arg(reason);
}

QString WriteFailed(int error, bool existed)
{
    return (existed ? QStringLiteral("文件写入时出错，保存失败！原来的文件没有改动。\n%1")
                    : QStringLiteral("文件写入时出错，保存失败！\n%1"))
        .arg(SystemReason(error));
}

// A descriptor closed when it goes out of scope; Close() reports the error
// that a delayed write may only show at closing.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all of `bytes` at `offset`; false with errno set when any part fails.
bool WriteAll(int fd, const QByteArray& bytes, off_t offset = 0)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(left), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

// Reads the whole regular file behind `fd` from its start.
bool ReadAll(int fd, QByteArray& bytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    bytes.clear();
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buf, n);
        offset += n;
    }
}

bool WriteWhole(int fd, const QByteArray& bytes)
{
    return WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

QByteArray DirOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray BaseOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Follows symbolic links from `path` to the name they end at, which need not
// exist yet: saving through a link writes the file it points to. False with
// errno set for a loop of links or a path that cannot be looked at.
bool FollowLinks(QByteArray& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n < 0)
            return false;
        target.truncate(n);
        path = target.startsWith('/') ? target : DirOf(path) + '/' + target;
    }
    errno = ELOOP;
    return false;
}

// Creates a new, empty file beside `target` for writing. -1 with errno set
// when the folder does not allow it.
int CreateBeside(const QByteArray& target, const char* kind, mode_t mode, QByteArray& created)
{
    // Hidden, and short enough for the longest names the folder allows.
    const QByteArray stem = DirOf(target) + "/." + BaseOf(target).left(180) + '.' + kind + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(created.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void SyncFolder(const QByteArray& dir)
{
    // The rename is done; a folder that cannot be synced changes nothing the
    // user could act on, so this is as far as it goes.
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Extended attributes (access lists, labels) that a new file would not carry.
// The security label is left out: a file made in the same folder gets the same.
bool HasOwnAttributes(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size <= 0)
        return false;
    QByteArray names(size, '\0');
    const ssize_t n = ::listxattr(path.constData(), names.data(), static_cast<size_t>(size));
    if (n <= 0)
        return n < 0; // changed meanwhile: be careful
    for (const QByteArray& name : names.left(n).split('\0'))
        if (!name.isEmpty() && name != "security.selinux")
            return true;
    return false;
}

enum class TRenameResult { Done, Failed, InPlace };

// Writes a temporary file beside `target` and renames it over it. With `old`
// (the file now there), the temporary file first takes its owner, group and
// mode; when it cannot, or the folder does not let a file be made, the answer
// is InPlace and nothing has changed.
TRenameResult WriteByRename(const QByteArray& target, const struct stat* old, const QByteArray& bytes,
    const QString& path, TDiskStamp* written, QString& error)
{
    QByteArray tmpName;
    // Private until it has the old file's owner and mode; a new file gets the
    // folder's usual rights.
    TFd tmp(CreateBeside(target, "saving", old ? 0600 : 0666, tmpName));
    if (tmp.Get() < 0) {
        if (old && (errno == EACCES || errno == EPERM))
            return TRenameResult::InPlace;
        error = OpenFailed(SystemReason(errno));
        return TRenameResult::Failed;
    }
    auto drop = [&] { ::unlink(tmpName.constData()); };
    if (old) {
        struct stat now;
        const bool owned = ::fstat(tmp.Get(), &now) == 0 && now.st_uid == old->st_uid && now.st_gid == old->st_gid;
        // The owner first: changing it clears the set-id bits that the mode then puts back.
        if ((!owned && ::fchown(tmp.Get(), old->st_uid, old->st_gid) != 0)
            || ::fchmod(tmp.Get(), old->st_mode & 07777) != 0) {
            drop();
            return TRenameResult::InPlace;
        }
    }
    struct stat done;
    if (!WriteAll(tmp.Get(), bytes) || ::fsync(tmp.Get()) != 0 || ::fstat(tmp.Get(), &done) != 0 || !tmp.Close()) {
        const int err = errno;
        drop();
        error = WriteFailed(err, old != nullptr);
        return TRenameResult::Failed;
    }
    if (::rename(tmpName.constData(), target.constData()) != 0) {
        const int err = errno;
        drop();
        error = WriteFailed(err, old != nullptr);
        return TRenameResult::Failed;
    }
    SyncFolder(DirOf(target));
    Describe(path, done, bytes, written);
    return TRenameResult::Done;
}

// A copy of `bytes` that has been read back and found whole, beside `target`
// or else in the temporary folder. Empty with errno set when none could be made.
QByteArray MakeBackup(const QByteArray& target, const QByteArray& bytes)
{
    const QByteArray elsewhere = QFile::encodeName(QDir::tempPath()) + '/' + BaseOf(target);
    int firstError = 0;
    for (const QByteArray& near : {target, elsewhere}) {
        QByteArray name;
        TFd fd(CreateBeside(near, "backup", 0600, name));
        if (fd.Get() < 0) {
            if (!firstError)
                firstError = errno;
            continue;
        }
        QByteArray back;
        const int rd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0 && fd.Close() && rd >= 0
            && ReadAll(rd, back) && back == bytes;
        const int err = errno;
        if (rd >= 0)
            ::close(rd);
        if (ok)
            return name;
        ::unlink(name.constData());
        if (!firstError)
            firstError = err ? err : EIO;
    }
    errno = firstError;
    return QByteArray();
}

// Writes over the file itself, for the names, owner and rights a rename would
// not keep: a checked backup copy first, then the new bytes; when they do not
// all reach the disk the old ones are written back.
QString WriteInPlace(const QByteArray& target, const QByteArray& bytes, const QString& path, TDiskStamp* written)
{
    // The file itself, not a link swapped in meanwhile, and never waiting on a pipe.
    TFd fd(::open(target.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return OpenFailed(errno == ELOOP ? kNotRegular : SystemReason(errno));
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        return OpenFailed(SystemReason(errno));
    if (!S_ISREG(st.st_mode))
        return OpenFailed(kNotRegular);
    // A limit on the size of files this program may write fails the write
    // part-way, and then the putting back too: it is told before anything is touched.
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(std::max<qint64>(bytes.size(), st.st_size)) > limit.rlim_cur)
        return WriteFailed(EFBIG, true);
    QByteArray before;
    if (!ReadAll(fd.Get(), before))
        return OpenFailed(SystemReason(errno));
    const QByteArray backup = MakeBackup(target, before);
    if (backup.isEmpty())
        return QStringLiteral("文件写入时出错，保存失败！原来的文件没有改动。\n无法先做一个备份副本：%1")
            .arg(SystemReason(errno));
    // Room for the longer content is claimed before the old content is
    // touched, so that a full disk shows here.
    if (bytes.size() > before.size() && ::fallocate(fd.Get(), 0, 0, static_cast<off_t>(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        if (::ftruncate(fd.Get(), static_cast<off_t>(before.size())) == 0)
            ::unlink(backup.constData());
        return WriteFailed(err, true);
    }
    if (!WriteWhole(fd.Get(), bytes) || ::fstat(fd.Get(), &st) != 0) {
        const int err = errno;
        if (!WriteWhole(fd.Get(), before))
            return QStringLiteral("文件写入时出错，保存失败！原来的内容在备份副本 %1 中。\n%2")
                .arg(QFile::decodeName(backup), SystemReason(err));
        ::unlink(backup.constData());
        return WriteFailed(err, true);
    }
    if (!fd.Close()) {
        const int err = errno;
        return QStringLiteral("文件写入时出错，保存失败！原来的内容在备份副本 %1 中。\n%2")
            .arg(QFile::decodeName(backup), SystemReason(err));
    }
    ::unlink(backup.constData());
    Describe(path, st, bytes, written);
    return QString();
}

} // namespace

QString SystemReason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额");
    case EFBIG:
        return QStringLiteral("文件过大");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case ELOOP:
        return QStringLiteral("符号链接太多（可能指向自己）");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被使用");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    default:
        return QStringLiteral("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString NotReplaceableReason(const QString& path)
{
    QByteArray target = QFile::encodeName(path);
    if (!FollowLinks(target))
        return SystemReason(errno);
    struct stat st;
    if (::stat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return kNotRegular;
    return QString();
}

bool ChangedOnDisk(const TDiskStamp& stamp)
{
    if (stamp.Path.isEmpty())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(stamp.Path).constData(), &st) != 0)
        return false;
    // No longer a file at all (and a pipe must not be read): changed.
    if (!S_ISREG(st.st_mode) || st.st_size != stamp.Size || ModifiedNs(st) != stamp.ModifiedNs)
        return true;
    // The same size and time can still hide an edit whose time was set back.
    QFile in(stamp.Path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.read(stamp.Size + 1);
    return in.error() == QFileDevice::NoError && Digest(bytes) != stamp.Digest;
}

bool LoadFormatFile(const QString& path, GFormFile& file, QString& why, TDiskStamp* stamp)
{
    QByteArray bytes;
    if (!ReadFormatFile(path, bytes, why, stamp))
        return false;
    file.LoadBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Lines were there and none of them is a command the editor knows: saving
    // this as a format file would write nothing over it.
    if (file.AcceptedLines == 0 && !file.Refused.empty()) {
        why = QStringLiteral("不是格式文件：没有一行能作为格式命令读入。");
        return false;
    }
    return true;
}

QString WriteFileSafely(const QString& path, const QByteArray& bytes, TDiskStamp* written)
{
    QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return OpenFailed(SystemReason(ENOENT));
    if (!FollowLinks(target))
        return OpenFailed(SystemReason(errno));
    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return OpenFailed(SystemReason(errno));
    if (exists && !S_ISREG(old.st_mode))
        return OpenFailed(kNotRegular);
    // A rename gives the name a new file: right for a file with one name and
    // nothing but its owner and mode to carry over.
    if (!exists || (old.st_nlink == 1 && !HasOwnAttributes(target))) {
        QString error;
        switch (WriteByRename(target, exists ? &old : nullptr, bytes, path, written, error)) {
        case TRenameResult::Done:
            return QString();
        case TRenameResult::Failed:
            return error;
        case TRenameResult::InPlace:
            break;
        }
    }
    return WriteInPlace(target, bytes, path, written);
}

QString WriteNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return OpenFailed(SystemReason(ENOENT));
    struct stat there;
    if (::lstat(target.constData(), &there) == 0)
        return kNameTaken;
    QByteArray tmpName;
    TFd tmp(CreateBeside(target, "writing", 0666, tmpName));
    if (tmp.Get() < 0)
        return OpenFailed(SystemReason(errno));
    auto drop = [&] { ::unlink(tmpName.constData()); };
    if (!WriteAll(tmp.Get(), bytes) || ::fsync(tmp.Get()) != 0 || !tmp.Close()) {
        const int err = errno;
        drop();
        return WriteFailed(err, false);
    }
    // link() gives the finished file its name only when nothing has that name
    // by now: unlike rename() it never replaces what another program put there.
    if (::link(tmpName.constData(), target.constData()) != 0) {
        const int err = errno;
        drop();
        if (err == EEXIST)
            return kNameTaken;
        // A USB stick's FAT knows no hard links: there the file is made under
        // its own name, exclusively, and taken away again if it cannot be finished.
        if (err != EPERM && err != EOPNOTSUPP && err != EMLINK)
            return WriteFailed(err, false);
        TFd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.Get() < 0)
            return errno == EEXIST ? kNameTaken : OpenFailed(SystemReason(errno));
        if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
            const int werr = errno;
            ::unlink(target.constData());
            return WriteFailed(werr, false);
        }
        SyncFolder(DirOf(target));
        return QString();
    }
    drop();
    SyncFolder(DirOf(target));
    return QString();
}

QString RefusedLinesText(const std::vector<GRefusedLine>& refused)
{
    QString text = QStringLiteral("以下 %1 行未能读入，保存时不会写出：").arg(refused.size());
    for (std::size_t i = 0; i < refused.size() && i < kRefusedShown; ++i) {
        const GRefusedLine& r = refused[i];
        text += QStringLiteral("\n第 %1 行：").arg(r.LineNo) + ShownLine(r.Bytes) + QStringLiteral("（")
            + QString::fromStdString(RefusalText(r.Reason)) + QStringLiteral("）");
    }
    if (refused.size() > kRefusedShown)
        text += QStringLiteral("\n……另有 %1 行").arg(refused.size() - kRefusedShown);
    return text;
}
