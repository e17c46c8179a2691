// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window with a format file open in it, as most window tests need
// it: the bytes are written to a scratch folder and opened the way 打开 does,
// with the prompts answered by the test.
#pragma once

#include "CardEvents.h"
#include "Harness.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "ScriptedPrompts.h"

inline QByteArray TestData(const QString& name)
{
    return ReadFile(QStringLiteral(VELQUOR_TEST_DATA "/") + name);
}

struct OpenedEditor {
    ScriptedPrompts prompts;
    TMainWindow w;
    QString path;
    OpenedEditor(const TScratch& dir, const QString& name, const QByteArray& bytes)
    {
        path = dir.Write(name, bytes);
        w.resize(1000, 900);
        w.OpenPath(path);
    }
    TCardView* View() const { return w.CurrentView(); }
    QWidget* Vp() const { return View()->viewport(); }
    // The centre of the cell at card position (x, y) on the current page.
    QPoint At(int x, int y) const
    {
        GForm* c = View()->Card();
        return View()->CellRect(c->ColumnOf(y), c->RowOf(x)).center();
    }
    void Click(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
    {
        Mouse(Vp(), QEvent::MouseButtonPress, At(x, y), b, b, mods);
        Mouse(Vp(), QEvent::MouseButtonRelease, At(x, y), b, Qt::NoButton, mods);
    }
    void Drag(int x0, int y0, int x1, int y1)
    {
        Mouse(Vp(), QEvent::MouseButtonPress, At(x0, y0), Qt::LeftButton, Qt::LeftButton);
        Mouse(Vp(), QEvent::MouseMove, At(x1, y1), Qt::NoButton, Qt::LeftButton);
        Mouse(Vp(), QEvent::MouseButtonRelease, At(x1, y1), Qt::LeftButton, Qt::NoButton);
    }
    std::string Written() const { return WrittenBytes(*w.FormatFile()); }
};
