// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Grey-level dialog: the four thresholds the reader uses to see a mark.
#pragma once

#include <QDialog>
#include <QStringList>

class GCommandG;
class QLineEdit;
class QPushButton;
class QSlider;

class TGreyDialog : public QDialog {
    Q_OBJECT
public:
    explicit TGreyDialog(QWidget* owner);
    // With `existing`, the bars start at the card's values instead of the
    // defaults. A value beyond 0..15 stays as the card has it, shown in its
    // box, until the user moves that bar.
    int Execute(QStringList* target, const GCommandG* existing = nullptr);
    QString BuildLine() const;

    QSlider* GrayCheck = nullptr;
    QSlider* GrayPoint = nullptr;
    QSlider* GraySingle = nullptr;
    QSlider* GrayMulti = nullptr;
    QLineEdit* RzEdit1 = nullptr;
    QLineEdit* RzEdit2 = nullptr;
    QLineEdit* RzEdit3 = nullptr;
    QLineEdit* RzEdit4 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;

private:
    // The value written for bar i: the card's own while it lies beyond the bar.
    int Value(int i) const;
    QSlider* bars_[4] = {};
    QLineEdit* boxes_[4] = {};
    bool keep_[4] = {};
    int kept_[4] = {};
};
