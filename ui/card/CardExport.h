// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A card as a picture outside the window: exported to PNG, SVG or PDF and
// printed, drawn by the same painter as the card view, at 100 % zoom and
// without the selection.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class GForm;
class QPainter;
class QPagedPaintDevice;

// "png", "svg" or "pdf" from the file name's suffix (any case); empty for
// anything else.
QString CardPictureKind(const QString& path);

// The face the card view draws its characters in (the window's face).
QFont CardFont();

// Writes the whole card to `path`, the kind chosen by the suffix, through a
// temporary file that replaces the target only when everything was written.
// False with `why` (one line for people) on failure; the target is then as
// it was.
bool ExportCard(const GForm& card, const QString& path, QString* why);

// Draws the whole card fitted into `target` of the painter, its aspect kept
// and centred there.
void PaintCardFitted(const GForm& card, QPainter& painter, const QRectF& target);

// Prints the card on one page of `device` (a printer, or a preview's), fitted
// to the page's printable area. False when the device could not be painted on.
bool PrintCard(const GForm& card, QPagedPaintDevice& device);
