// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card as a screen reader walks it: a table of the body's cells, a row
// per card X and a column per lane (the double-sheet and sync columns last),
// each cell named in the words the focused cell is described with ("X 48，
// Y 19，格式标志") and selected where an object shows as selected.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Makes the card views answer as tables; called once, before the first view.
void InstallCardAccessible();
