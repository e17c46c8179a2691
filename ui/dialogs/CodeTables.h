// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Display data shared by the command dialogs: the output-code tables, the
// names of the printable characters, and the common set-up of a dialog.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include "ui/dialogs/SpinBox.h"

class QDialog;
class QPushButton;
class QWidget;

namespace pub {

// Output-code set 1..3 as a grid of texts, row by row; row 0 is the header.
struct CodeTable {
    int Columns;
    int Rows;
    QStringList Cells; // Columns * Rows texts
};
const CodeTable& OutputCodeTable(int set);
// The explanation shown for set 4, line by line.
QString CodeSet4Text();
// The caption of the radio item for the character with code 32 + item.
QString CharItemCaption(int item);
// A caption made from data, for a button or tab that would read "&" as the mark
// of its accelerator key: every "&" shows as itself.
QString Literal(const QString& caption);

// Caption, fixed client size, font, on-top flag: the frame every command dialog shares.
void SetUpDialog(QDialog* dialog, const QString& caption, int width, int height,
    const QStringList& families, int pixelSize, bool onTop);
// The OK and Cancel buttons ("确定(&O)", "取消(&C)"); OK is the default button.
void AddOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, int x, int y,
    const char* okName = "BtnOk", const char* cancelName = "BtnCancel");

// A dialog's number box: centred, takes any digits while typing and brings the
// value to the nearest bound when the user leaves it.
TSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi);
// The number a box stands for, including what is still being typed: an empty
// box counts as 0, and the result lies within the box's range.
int SpinValue(const QSpinBox* spin);

// The faces of the dialogs and the window. Each list starts with the face the
// forms were drawn with and goes on with the installed faces that take its role.
QStringList SongTi();     // "宋体": text of the command dialogs
QStringList NSimSun();    // "新宋体": the main window, whose list shows command lines
QStringList Tahoma();     // "Tahoma": the small dialogs' Latin-first text
QStringList FixedPitch(); // tables that line up fill patterns such as "{A   }"
// A font of the fixed-pitch faces at a pixel size.
QFont FixedPitchFont(int pixelSize);

} // namespace pub
