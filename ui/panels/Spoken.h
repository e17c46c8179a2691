// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A format file's lines in words, as a screen reader says them: the object
// list's rows and 试读's blocks use the same words, so that what is heard in
// one is recognised in the other ("数据块 1：X 040，Y 20，S 型，数据集 01").
#pragma once

#include <QString>

class GCommand;
class GCommandF;
class GForm;

// Block `index` (from 0, in the card's order) of a card.
QString SpokenBlock(int index, const GCommandF& block);
// The line of `object` on `card` (null for the file-level lines), or `text`
// itself, read as GBK, where there are no words for it: an unread flag line,
// the B line, a line of a kind the editor does not know.
QString SpokenLine(const GForm* card, const GCommand* object, const std::string& text);
