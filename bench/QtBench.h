// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the window benchmarks share: the maximal and the dense format file on disk.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "Dense.h"
#include "Maximal.h"

// The editor's settings (recent files, the window's place) go to a folder of
// the run's own, handed on to the programs a benchmark starts: the editor comes
// up as on its first run, filling the work area, and the user's own settings
// are left alone.
struct TBenchSettings {
    QTemporaryDir Dir;
    TBenchSettings() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path())); }
};
inline const TBenchSettings g_benchSettings;

inline QString WriteBenchFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

inline QString WriteMaximalFile(const QTemporaryDir& dir)
{
    return WriteBenchFile(dir, QStringLiteral("maximal.fom"), MaximalFormatFile());
}

inline QString WriteDenseFile(const QTemporaryDir& dir)
{
    return WriteBenchFile(dir, QStringLiteral("dense.fom"), DenseFormatFile());
}

// ---- the event loop as the user waits on it ------------------------------------

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <memory>

// Counts every event the application delivers.
class TDeliveredEvents : public QObject {
public:
    long Count = 0;
    bool eventFilter(QObject*, QEvent*) override
    {
        ++Count;
        return false;
    }
};

// Runs the event loop until it is idle: every posted event (update and layout
// requests, queued calls, zero-time timers) delivered, every paint done and its
// pixels sent to the screen; on a display server, until the server has them.
// What a user waits for after an action ends here.
inline void RunToIdle()
{
    static TDeliveredEvents* delivered = [] {
        auto* d = new TDeliveredEvents;
        qApp->installEventFilter(d);
        return d;
    }();
    for (int round = 0; round < 1000; ++round) {
        const long before = delivered->Count;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QGuiApplication::sync();
        if (delivered->Count == before)
            break;
    }
}

// A mouse event handed to the application as the window system hands it
// over (to the top-level window, at a position in it), delivered at once.
// Presses are a second apart, so that none turns into a double click.
inline void SystemMouse(QWidget* window, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
    Qt::MouseButtons held)
{
    static int ms = 0;
    ms += type == QEvent::MouseButtonPress ? 1000 : 1;
    QWindow* w = window->windowHandle();
    qt_handleMouseEvent(w, QPointF(pos), w->mapToGlobal(QPointF(pos)), held, button, type, Qt::NoModifier, ms);
}

// The application of a window benchmark, on the offscreen platform unless
// `onDisplay` (then on the display in DISPLAY).
inline std::unique_ptr<QApplication> BenchApplication(int& argc, char** argv, bool onDisplay = false)
{
    qputenv("QT_QPA_PLATFORM", onDisplay ? "xcb" : "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

// The platform the program runs on ("offscreen", "xcb").
inline QString Platform()
{
    return QGuiApplication::platformName();
}

// A file of the common format and `count` - 1 lettered formats. With `full`
// lettered formats at its end built as the maximal file's (a 999 x 46 card
// with 6 detection lines, 10 datasets and 120 data blocks); the others are
// small (a 52 x 23 card with one detection line), as in a hostile file that
// holds thousands of formats.
inline std::string FormatsFile(int count, int full)
{
    std::string text = MaximalFormatFile(0); // the common format alone
    const std::string maximal = MaximalFormatFile(full);
    FileText line;
    for (int i = 0; i < count - 1 - full; ++i) {
        line("\"T %c 048 19/\"", 'A' + i % 26);
        line("\"L 052 23 46/\"");
        line("\"M 050 02 21/\"");
    }
    // The full formats: the maximal file without its common format.
    return text + line.Text + maximal.substr(text.size());
}

// Shows a window and waits until the platform has exposed it.
inline void ShowExposed(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "the window was not exposed\n");
}
