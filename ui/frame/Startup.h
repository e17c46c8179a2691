// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the program sets up once before its first window opens.
#pragma once

#include <QString>
#include <memory>

class QApplication;
class QCoreApplication;

// The editor's application object, made from the program's arguments, from
// which Qt takes its own options. When Qt finds no display to open windows
// on, the program says so in one line on stderr ("没有可用的显示：" and the
// reason) and ends with exit code 2 instead of aborting. `argc` must outlive
// the application object.
std::unique_ptr<QApplication> MakeEditorApplication(int& argc, char** argv);

// Installs Qt's own Chinese texts, so that the buttons of message boxes and the
// open and save dialogs speak the same language as the editor. Returns the
// file loaded, or an empty text when no translation file was found (Qt's
// English texts stay then).
QString InstallQtTranslations(QCoreApplication* app);
