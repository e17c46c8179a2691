// What the program sets up once before its first window opens.
#pragma once

#include <QString>

class QCoreApplication;

// Installs Qt's own Chinese texts, so that the buttons of message boxes and the
// open and save dialogs speak the same language as the editor. Returns the
// file loaded, or an empty text when no translation file was found (Qt's
// English texts stay then).
QString InstallQtTranslations(QCoreApplication* app);
