// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// An unreadable file and an empty one both give an empty array, so a caller cannot tell them
// apart.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

// A helper's step failed: inside a test, the test fails with the reason;
// elsewhere (a program drawing pictures) the caller sees the empty result.
QString Failed(const QString& what, const QString& why)
{
    // currentTestFunction() is null outside a running test function. Inside one, qFail records the
    // failure, and the caller still gets the empty string back to stop on.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(what, why)), __FILE__, __LINE__);
    return QString();
}

QString SystemError()
{
    // Reads errno as the failing system call left it. It must run before anything else can change
    // errno; as an argument to Failed, it does.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return Failed(path, QStringLiteral("folder not made"));
    QFile f(path);
    // A short write counts as a failure: 7 bytes written of 10 fails, as does a flush that does
    // not go through.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return Failed(path, f.errorString());
    return path;
}

bool MakeLink(const QString& path, const QString& target)
{
    // symlink does not replace an existing entry at `path`; that case fails with EEXIST.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    Failed(path, SystemError());
    return false;
}

bool MakeHardLink(const QString& path, const QString& existing)
{
    if (::link(QFile::encodeName(existing).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    Failed(path, SystemError());
    return false;
}

bool MakePipe(const QString& path)
{
    // The process umask may narrow the 0644 further.
    if (::mkfifo(QFile::encodeName(path).constData(), 0644) == 0)
        return true;
    Failed(path, SystemError());
    return false;
}

namespace {

// velquor-<tag>-XXXXXX, the tag being the test program's name unless given:
// a folder left behind tells which program left it.
QString Template(const QString& tag)
{
    QString name = tag;
    // applicationName() needs a QCoreApplication. Without one, or with an empty name, the tag
    // falls to "test".
    if (name.isEmpty() && QCoreApplication::instance())
        name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("test");
    return QDir::tempPath() + QStringLiteral("/velquor-") + name + QStringLiteral("-XXXXXX");
}

} // namespace

TScratch::TScratch(const QString& tag) : QTemporaryDir(Template(tag)) {}

TScratch::~TScratch()
{
    KeepIfFailed();
}

void TScratch::KeepIfFailed()
{
    // kept_ keeps the message from printing twice when both cleanup() and the destructor call
    // this. An invalid folder was never made, so there is nothing to keep.
    if (kept_ || !isValid() || !QTest::currentTestFailed())
        return;
    kept_ = true;
    setAutoRemove(false);
    std::fprintf(stderr, "scratch folder kept for the failed test: %s\n", qPrintable(path()));
}

QString TScratch::Folder(const QString& name) const
{
    const QString at = filePath(name);
    const QFileInfo there(at);
    // A link is removed as a link, and its target is left alone. A file in the way is removed.
    // removeRecursively also succeeds when nothing is there.
    const bool cleared = there.isSymLink() || (there.exists() && !there.isDir()) ? QFile::remove(at)
                                                                               : QDir(at).removeRecursively();
    if (!cleared)
        return Failed(at, QStringLiteral("what was there could not be removed"));
    return QDir().mkpath(at) ? at : Failed(at, QStringLiteral("folder not made"));
}

// ---- child processes --------------------------------------------------------

Command::Command(const QString& program, const QStringList& args) : program_(program), args_(args) {}

Command& Command::Input(const QByteArray& bytes)
{
    input_ = bytes;
    return *this;
}

Command& Command::Env(const QString& name, const QString& value)
{
    // Entries are applied in order in Wait(), so a later entry for the same name wins.
    env_.append({name, value});
    return *this;
}

Command& Command::In(const QString& folder)
{
    folder_ = folder;
    return *this;
}

Command& Command::Deadline(int ms)
{
    deadlineMs_ = ms;
    return *this;
}

Command& Command::StdoutTo(const QString& path, QIODevice::OpenMode mode)
{
    stdoutFile_ = path;
    stdoutMode_ = mode;
    return *this;
}

Run Command::Wait() const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env_) {
        // An empty value removes the variable, so a child cannot be given a variable set to the
        // empty string.
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    p.setProcessEnvironment(env);
    if (!folder_.isEmpty())
        p.setWorkingDirectory(folder_);
    if (!stdoutFile_.isEmpty())
        p.setStandardOutputFile(stdoutFile_, stdoutMode_);
    p.start(program_, args_);
    Run r;
    // A program that never starts gives Finished false, Code -1 and no output.
    if (!p.waitForStarted(deadlineMs_))
        return r;
    if (!input_.isEmpty())
        p.write(input_);
    // Closing the channel even with no input gives the child end-of-file, so a program reading
    // stdin does not wait forever.
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(deadlineMs_);
    if (!ended) {
        // The killed child is waited for, so the output read below is what it wrote before it
        // died.
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash (CrashExit) leaves Finished false and Code at -1.
    r.Finished = ended && p.exitStatus() == QProcess::NormalExit;
    if (r.Finished)
        r.Code = p.exitCode();
    // With StdoutTo set, RawOut stays empty.
    r.RawOut = p.readAllStandardOutput();
    r.RawErr = p.readAllStandardError();
    r.Out = QString::fromUtf8(r.RawOut);
    r.Err = QString::fromUtf8(r.RawErr);
    return r;
}

Command Self(const QStringList& args)
{
    return Command(QCoreApplication::applicationFilePath(), args);
}

Run RunInChild(const std::function<QByteArray()>& body, int deadlineMs)
{
    Run result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        // `body` runs only in the child. write may take fewer bytes than asked, so the loop goes
        // on from where the last write stopped.
        const QByteArray out = body();
        const char* p = out.constData();
        qsizetype left = out.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, static_cast<size_t>(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        close(fds[1]);
        _exit(0);
    }
    // The parent drops its write end. Otherwise read would never return 0, even after the child
    // ends.
    close(fds[1]);
    // Read without blocking so that a child stuck in a system call is killed at the deadline.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (;;) {
        char buf[4096];
        // With O_NONBLOCK, read returns -1 while the child has written nothing new. That case
        // leads to the deadline check or a 2 ms sleep.
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            result.RawOut.append(buf, n);
        } else if (n == 0) {
            waitpid(pid, &status, 0); // the child closed its end just before ending
            break;
        } else if (clock.elapsed() > deadlineMs) {
            // The bytes read so far are still handed back, with Finished false and Code -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fds[0]);
            result.Out = QString::fromUtf8(result.RawOut);
            return result;
        } else {
            usleep(2000);
        }
    }
    close(fds[0]);
    // A child ended by a signal gives Finished false and Code -1.
    result.Finished = WIFEXITED(status);
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = QString::fromUtf8(result.RawOut);
    return result;
}

void LimitFileSize(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both set to `bytes`, so the child cannot raise them again.
    // Failures of these calls are not reported.
    rlimit lim{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
}

bool DropToNobody()
{
    // A process that is not root has nothing to give up, so it counts as done.
    if (geteuid() != 0)
        return true;
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    // Groups and gid are dropped before setuid, since the process could no longer change them
    // after it. The first failing call stops the chain.
    return setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0;
}
