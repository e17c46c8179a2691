// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Output code dialog: the code set and the characters written for blank and
// wrongly marked questions.
#pragma once

#include <QDialog>
#include <QStringList>

class GCommandPlus;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TOutputCodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOutputCodeDialog(QWidget* owner);
    int Execute(QStringList* target, const GCommandPlus* existing);
    QString BuildLine() const;

    QTabWidget* Pages = nullptr;
    QTabWidget* RzPageControl2 = nullptr;
    QTableWidget* Grid1 = nullptr;
    QTableWidget* Grid2 = nullptr;
    QTableWidget* Grid3 = nullptr;
    QButtonGroup* RzRadioGroup1 = nullptr;
    QButtonGroup* RzRadioGroup2 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    // Says why a refused character was not taken.
    QLabel* RefusedHint = nullptr;

    int CodeSet = 1;
    char BlankChar = '.';
    char ErrorChar = '>';

public slots:
    void RzPageControl2PageChange(int index);
    void RzRadioGroup1Click(int item);
    void RzRadioGroup2Click(int item);

private:
    // Takes the character of `item` into `value` unless it is refused; the
    // group always shows the character that will be written.
    void Choose(QButtonGroup* group, char& value, int item);
    // Shows `value` as the chosen item of `group` (none for a byte it lacks).
    static void Show(QButtonGroup* group, char value);
};
