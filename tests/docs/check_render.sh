#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# docs/render.png, captioned "drawn by --render" in the README, is what
# `velquor --render examples/sample.fom --format A` draws today, pixel for
# pixel; scripts/docs-pictures.sh draws it again when the card's look changes.
# Usage: check_render.sh VELQUOR SAME_PIXELS SOURCE_DIR
set -eu
velquor=$1 same=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$velquor" --render "$source/examples/sample.fom" --format A --out "$tmp/render.png"
"$same" "$source/docs/render.png" "$tmp/render.png" \
  || { echo "docs/render.png is not what --render draws today: run scripts/docs-pictures.sh"; exit 1; }
