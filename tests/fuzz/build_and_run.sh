#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the format-file fuzzer with clang (libFuzzer, ASan, UBSan) and runs it.
# Usage: tests/fuzz/build_and_run.sh [seconds]   (default 60)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
out="$root/build-fuzz"
mkdir -p "$out"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root"/model/*.cpp "$root/tests/fuzz/fuzz_formfile.cpp" -o "$out/fuzz_formfile"
work="$out/corpus"
mkdir -p "$work"
cp "$root"/tests/fuzz/corpus/* "$work/"
status=0
# A small quarantine keeps the sanitizer's pauses for recycling freed memory
# short, so they do not count against the fuzzer's bounds on each step.
ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16} "$out/fuzz_formfile" -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work" >"$out/fuzz.log" 2>&1 || status=$?
tail -n 12 "$out/fuzz.log"
if [ "$status" -ne 0 ]; then
  echo "fuzzer failed (exit $status); see $out/fuzz.log"
  exit "$status"
fi
