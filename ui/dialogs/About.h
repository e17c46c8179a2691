// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: a picture, the version lines and a close button.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* owner);
    QListWidget* List = nullptr;
    QPushButton* BtnClose = nullptr;
    // The ten lines the list shows.
    static QStringList InfoLines();
};
