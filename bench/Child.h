// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Running a whole program as the benchmarks' child, the way a user starts it:
// its wall time from the fork to its end, and what the kernel counted for it
// alone (wait4): its peak resident memory and its processor time.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

struct TChildRun {
    bool Ok = false;        // ended by itself with exit code 0
    double Seconds = 0;     // wall time, from the fork to the end
    long PeakKiB = 0;       // peak resident memory (VmHWM, ru_maxrss)
    double CpuSeconds = 0;  // user and system time of the child
};

// Runs `args` (the program first) with the environment of this process and
// `env` set on top ("NAME=value"), its output thrown away unless `quiet` is
// false.
inline TChildRun RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
    bool quiet = true)
{
    // Everything the child needs is built before the fork: between fork and
    // exec a child of a threaded program may only make plain system calls.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            envText.emplace_back(*e);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp, argv;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    TChildRun run;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakKiB = use.ru_maxrss;
    run.CpuSeconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return run;
}
