#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs them: the
# format file's for the given seconds, the results database's for half as long.
# Usage: tests/fuzz/build_and_run.sh [seconds]   (default 60)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
out="$root/build-fuzz"
mkdir -p "$out"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root"/model/*.cpp "$root/tests/fuzz/fuzz_formfile.cpp" -o "$out/fuzz_formfile"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root"/batch/*.cpp "$root/tests/fuzz/fuzz_results.cpp" -lsqlite3 -o "$out/fuzz_results"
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

# The results database: a day's corrections from two windows, and the exports.
rwork="$out/corpus-results"
mkdir -p "$rwork"
status=0
"$out/fuzz_results" -max_total_time="$(( (secs + 1) / 2 ))" -max_len=1024 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 "$rwork" >"$out/fuzz-results.log" 2>&1 || status=$?
tail -n 12 "$out/fuzz-results.log"
if [ "$status" -ne 0 ]; then
  echo "results fuzzer failed (exit $status); see $out/fuzz-results.log"
  exit "$status"
fi
