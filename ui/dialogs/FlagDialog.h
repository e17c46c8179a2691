// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Format flag dialog: the format's letter and the position of its flag mark.
#pragma once

#include <QDialog>
#include <QStringList>

class GCommandT;
class QAbstractButton;
class QGridLayout;
class QButtonGroup;
class QPushButton;
class QSpinBox;

class TFlagDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFlagDialog(QWidget* owner);
    // 0 without a target list, 1 OK (the line put in `target`), 2 Cancel.
    int Execute(QStringList* target, int maxX, int maxY, int defaultX, int defaultY,
        const GCommandT* existing);
    QString BuildLine() const;

    QSpinBox* EditTx = nullptr;
    QSpinBox* EditTy = nullptr;
    QButtonGroup* RzRadioGroup1 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    char FlagLetter = 'A';
    // The file's own letter when it is none of A..Z (a lowercase one, say):
    // shown as one more choice, so that OK without a change keeps it.
    QAbstractButton* FileLetter = nullptr;

public slots:
    void RzRadioGroup1Click(int index);

private:
    QGridLayout* letterGrid_ = nullptr;
};
