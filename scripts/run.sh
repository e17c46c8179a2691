#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Velquor and starts the editor, opening FILE when one is given:
#   scripts/run.sh [FILE]
# Without a display it runs the editor on a virtual display with FILE (or
# examples/sample.fom) open, and saves a screenshot to velquor-shot.png.
set -eu
file=""
if [ $# -gt 0 ]; then
  case "$1" in
    /*) file="$1" ;;
    *) file="$PWD/$1" ;;
  esac
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  scripts/deps.sh build runtime
else
  scripts/deps.sh build runtime shot
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel
if [ ! -x build/app/velquor ]; then
  echo "The model library and its tests are built (build/); the editor window is not part of this checkout yet."
  exit 0
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -n "$file" ]; then
    exec build/app/velquor "$file"
  fi
  exec build/app/velquor
fi
# The screenshot shows a card.
[ -n "$file" ] || file="$root/examples/sample.fom"
shot="$root/velquor-shot.png"
VELQUOR_FILE="$file" VELQUOR_SHOT="$shot" xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  build/app/velquor "$VELQUOR_FILE" & pid=$!
  sleep 4
  import -window root "$VELQUOR_SHOT"
  kill $pid'
echo "No display: the editor ran on a virtual display with $file open; screenshot saved to $shot"
