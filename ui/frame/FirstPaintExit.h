// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Ending the program right after its window's first paint, for timing how
// long starting takes as the user sees it: with VELQUOR_EXIT_AFTER_FIRST_PAINT
// set in the environment, `velquor FILE` ends (exit code 0) as soon as the
// first paint that reached `watched` (the card, when a file was opened) has
// gone to the screen. What a program does later, or in tearing itself down,
// is not part of starting. Header-only, so that the start benchmark's plain
// Qt peer ends the same way without linking the editor.
#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

// Takes every event, so that none is handled any more.
class TNothingLater : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override { return true; }
};

class TFirstPaintExit : public QObject {
public:
    TFirstPaintExit(QWidget* window, QWidget* watched) : QObject(window), window_(window), watched_(watched)
    {
        window->installEventFilter(this);
        if (watched != window)
            watched->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o == watched_)
            painted_ = true;
        // The window paints into its backing store and sends the pixels to
        // the screen while it handles an expose (first showing) or an update
        // request: handled here first, so that the end comes once they are sent.
        const bool paints = e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose;
        if (paints && !delivering_) {
            delivering_ = true;
            o->event(e);
            delivering_ = false;
            if (painted_) {
                // The display server has the pixels. Waiting for it runs the
                // event loop: what the program queued for after its first
                // paint (pictures, searches) is held back, not counted as starting.
                static TNothingLater nothingLater;
                QCoreApplication::instance()->installEventFilter(&nothingLater);
                QGuiApplication::sync();
                std::fflush(nullptr);
                std::_Exit(0);
            }
            return true;
        }
        if (e->type() == QEvent::Show && o == window_ && window_->windowHandle())
            window_->windowHandle()->installEventFilter(this);
        return false;
    }

private:
    QWidget* window_;
    QPointer<QWidget> watched_;
    bool painted_ = false;
    bool delivering_ = false;
};

// Call after the window is made and before it is shown.
inline void ExitAfterFirstPaintIfAsked(QWidget* window, QWidget* watched)
{
    if (qEnvironmentVariableIsSet("VELQUOR_EXIT_AFTER_FIRST_PAINT"))
        new TFirstPaintExit(window, watched ? watched : window);
}
