#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws every picture in docs/ from the program itself, so that none shows
# a window or a card of an older version:
#   scripts/docs-pictures.sh [NAME...]     (NAME: render, screenshot, trial, ...)
# render.png is `velquor --render examples/sample.fom --format A`; the window
# pictures are grabbed offscreen by tests/docs/docs_pictures, which opens the
# examples and works the window as a user would (see the scenes there).
# Uses the build in build/ (configured as scripts/run.sh does) and needs no
# display. The test docs_render_current fails while render.png is stale.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -f build/build.ninja ] || [ -f build/Makefile ] \
  || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velquor docs_pictures
want_render=1 windows=""
if [ $# -gt 0 ]; then
  want_render=0
  for name in "$@"; do
    case "$name" in
      render) want_render=1 ;;
      *) windows="$windows $name" ;;
    esac
  done
fi
if [ "$want_render" -eq 1 ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY build/app/velquor --render examples/sample.fom --format A --out docs/render.png
  echo "$root/docs/render.png"
fi
if [ $# -eq 0 ] || [ -n "$windows" ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  status=0
  # shellcheck disable=SC2086  # the names are words
  QT_QPA_PLATFORM=offscreen build/tests/docs/docs_pictures docs examples $windows 2>"$log" || status=$?
  # The offscreen platform's notes about window-manager calls it ignores are noise here.
  grep -v 'This plugin does not support\|XDG_RUNTIME_DIR' "$log" >&2 || true
  exit "$status"
fi
