// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Runs part of a test in a forked child: for limits that must not touch the
// test process itself (a file-size limit standing in for a full disk, another
// user's permissions), and for steps that might hang (opening a named pipe).
// The child hands back bytes through a pipe and ends with _exit, so neither
// the test framework nor the leak checker runs twice.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    bool Finished = false; // false: killed at the deadline
    int ExitCode = -1;
    QByteArray Output;
};

inline ChildResult RunInChild(const std::function<QByteArray()>& body, int deadlineMs = 20000)
{
    ChildResult result;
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
    close(fds[1]);
    // Read without blocking so that a child stuck in a system call is killed at the deadline.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (;;) {
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            result.Output.append(buf, n);
        } else if (n == 0) {
            waitpid(pid, &status, 0); // the child closed its end just before ending
            break;
        } else if (clock.elapsed() > deadlineMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fds[0]);
            return result;
        } else {
            usleep(2000);
        }
    }
    close(fds[0]);
    result.Finished = WIFEXITED(status);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// In a child: writes to regular files stop at `bytes`, as on a full disk; the
// write fails instead of the signal ending the process.
inline void LimitFileSize(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
}

// In a child running as root: becomes the unprivileged user "nobody", so that
// file permissions hold. Returns false when that is not possible.
inline bool DropToNobody()
{
    if (geteuid() != 0)
        return true;
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    return setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0;
}
