#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Velquor and runs every test: the normal build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the format-file fuzzer.
# FUZZ_SECONDS sets the fuzz run's length (default 60).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh build test runtime
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQUOR_SANITIZE=ON \
  -DVELQUOR_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

tests/fuzz/build_and_run.sh "${FUZZ_SECONDS:-60}"
echo "All tests passed."
