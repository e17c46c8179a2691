#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one access test as a screen reader would meet the program: on a
# virtual X display, with a session bus and the accessibility bus on it.
# A skip counts as a failure here: this run exists to reach the bus.
set -u
test_binary=$1
shift
out=$(xvfb-run -a dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 1
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
  code=$?
  kill $launcher 2>/dev/null
  exit $code' sh "$test_binary" "$@" 2>&1)
code=$?
printf '%s\n' "$out"
[ $code -eq 0 ] || exit $code
if printf '%s\n' "$out" | grep -q '^SKIP'; then
  echo "atspi.sh: the test was skipped: no accessibility bus was reached" >&2
  exit 1
fi
exit 0
