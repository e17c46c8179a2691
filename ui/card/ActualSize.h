// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card at its printed size: timing marks, format flag, detection lines
// and bubbles with their characters, drawn by the proof renderer at a row and
// lane pitch in millimetres. The pitches are measured from the card's
// backdrop when it has one whose picture states its resolution; else they
// are the defaults the user set (kept in the settings), else the common card's.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "scan/Proof.h"

class GForm;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class TBackdrop;

// Where the pitches come from: the backdrop measured them, or the defaults
// stand in because there is no backdrop to measure, or because its picture
// does not state its resolution.
enum class TPitchSource { Measured, NoBackdrop, NoResolution };
// The pitches and resolution to draw `card` with, and where they come from.
GProofStyle ActualStyleFor(const TBackdrop* backdrop, TPitchSource* source = nullptr);
// The defaults used where no backdrop measures the card.
GProofStyle ActualDefaults();
void SetActualDefaults(const GProofStyle& style);

// The proof as a picture whose resolution says its physical size.
QImage ActualProofImage(const GForm& card, const GProofStyle& style);
// Writes the proof as a PNG, whole or not at all; false with `why` on failure.
bool ExportActualCard(const GForm& card, const GProofStyle& style, const QString& path, QString* why);
// Prints the proof at its true size on the printer's page; false with `why`
// when the card does not fit the page or the printer could not start.
bool PrintActualCard(const GForm& card, const GProofStyle& style, QPrinter& printer, QString* why);

// Asks for the pitches (and, for a picture, the resolution) before drawing.
class TActualSizeDialog : public QDialog {
    Q_OBJECT
public:
    TActualSizeDialog(QWidget* parent, const GProofStyle& style, TPitchSource source, bool askDpi);
    GProofStyle Style() const;
    bool KeepAsDefault() const;

    QDoubleSpinBox* RowPitch = nullptr;
    QDoubleSpinBox* LanePitch = nullptr;
    QDoubleSpinBox* Dpi = nullptr;
    QCheckBox* AsDefault = nullptr;
    QLabel* Source = nullptr;

private:
    GProofStyle base_;
};
