// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every window test: the editor's settings (recent files, the
// window's place) go to a scratch folder of this run, never to the user's
// own, and test programs running side by side never meet there. Programs the
// tests start inherit the folder.
#include <QDir>
#include <QTemporaryDir>

namespace {
struct TScratchSettings {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/velquor-settings-XXXXXX")};
    TScratchSettings() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path())); }
};
const TScratchSettings g_scratchSettings;
} // namespace
