// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the card's layout and its editing share, kept out of Form.h.
#pragma once

#include "Form.h"

namespace gform {

// The card and grid rectangles that bound every cell of `block` with `k`
// options, found from the block's corners without visiting its cells.
void BlockRects(const GForm& card, const GCommandF& block, int k, GRect& cardRect, GRect& gridRect);

} // namespace gform
