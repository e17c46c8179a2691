// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse events sent straight to a card view, as the window system would
// deliver them, and the bytes a file would be saved as.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <sstream>
#include <string>

#include "model/Formfile.h"

inline void Mouse(QWidget* w, QEvent::Type type, const QPoint& p, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

inline std::string WrittenBytes(const GFormFile& file)
{
    std::ostringstream out;
    out << file;
    return out.str();
}
