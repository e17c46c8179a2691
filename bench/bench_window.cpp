// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the editor as the user does, side by side with a peer: the real
// program `velquor FILE` (open the maximal file, come up filling the screen's
// work area, first paint of its card) against a minimal Qt text editor
// (window_peer.cpp) opening the same file, each a whole process from its start
// to the end of its first paint (both end there, through
// VELQUOR_EXIT_AFTER_FIRST_PAINT). The two run in alternating pairs, so that
// a slower or faster stretch of the machine weighs on both alike. On the
// offscreen platform, and on the display in DISPLAY (xcb) when one is set.
// Prints the medians and their ratio (goal: at most 1.0).
//
//   bench_window [pairs]      15 pairs by default
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QtBench.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from starting the program to its end.
double TimeOf(const QString& program, const QString& file, const QString& platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("VELQUOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {file});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "run failed on %s: %s %s\n", qPrintable(platform), qPrintable(program),
            qPrintable(file));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString file = WriteMaximalFile(dir);
    const QString editor = QStringLiteral(VELQUOR_BINARY), peer = QStringLiteral(VELQUOR_PEER);
    QStringList platforms = {QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    for (const QString& platform : platforms) {
        // Once each first: the program files and fonts in the page cache.
        TimeOf(editor, file, platform);
        TimeOf(peer, file, platform);
        std::vector<double> e, t;
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 0) {
                e.push_back(TimeOf(editor, file, platform));
                t.push_back(TimeOf(peer, file, platform));
            } else {
                t.push_back(TimeOf(peer, file, platform));
                e.push_back(TimeOf(editor, file, platform));
            }
        }
        const double me = Median(e), mt = Median(t);
        std::printf("%s: velquor FILE (maximal file) to first paint: %.1f ms; minimal Qt text editor: %.1f ms"
                    " (medians of %d pairs)\n",
            qPrintable(platform), me, mt, pairs);
        std::printf("ratio start + open + first paint, velquor / text editor (%s): %.2f (goal <= 1.0)\n",
            qPrintable(platform), me / mt);
    }
    return 0;
}
