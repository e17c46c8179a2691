// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A new format file from the size of its card.
#pragma once

#include <QDialog>
#include <QStringList>

class QSpinBox;

class TNewFormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit TNewFormatDialog(QWidget* owner);
    ~TNewFormatDialog() override;
    // 0 without a target list, else 1 (OK, the line put in `target`) or 2 (Cancel).
    int Execute(QStringList* target);

    QSpinBox* EditLy = nullptr;  // card width
    QSpinBox* EditLx = nullptr;  // card length
    QSpinBox* EditLxx = nullptr; // sheet-feed mark position
    QStringList Result;

public slots:
    void EditLyChange();
    void EditLxxChange();
    void EditLxExit();

private:
    void BuildLine();
};
