// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// 使用说明: the short user guide, an HTML page installed with the program,
// shown in a text browser.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// Where the guide is read from: the copy installed beside the program
// (share/velquor/help/guide.html next to its bin folder), so that a package
// can bring an updated page, else the copy built into the program.
QString GuideFile();

class TGuideWindow : public QDialog {
    Q_OBJECT
public:
    explicit TGuideWindow(QWidget* parent = nullptr);
    QTextBrowser* Browser = nullptr;
};
