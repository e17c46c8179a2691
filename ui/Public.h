// Display data shared by the command dialogs: the output-code tables, the
// names of the printable characters, and the common set-up of a dialog.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QPushButton;
class QSpinBox;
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

// Caption, fixed client size, font, on-top flag: the frame every command dialog shares.
void SetUpDialog(QDialog* dialog, const QString& caption, int width, int height,
    const QStringList& families, int pixelSize, bool onTop);
// The OK and Cancel buttons ("确定(&O)", "取消(&C)"); OK is the default button.
void AddOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, int x, int y,
    const char* okName = "BtnOk", const char* cancelName = "BtnCancel");

// A centred spin box that brings values to the nearest bound.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi);
// A spin box's value, where an empty box counts as 0.
int SpinValue(const QSpinBox* spin);

QStringList SongTi();  // "宋体" and its fallbacks
QStringList Tahoma();  // "Tahoma" and its fallbacks

} // namespace pub
