#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Velquor needs, when missing:
#   scripts/deps.sh [GROUP...]
# GROUP is one of the lists below; without one, all of them.
#   build    what `cmake` and the build need with the default options (the
#            tests and benchmarks are built too)
#   test     what the tests run besides the build: the fuzzer's and the
#            sanitizers' compiler, the virtual display and the accessibility
#            bus of the screen-reader test, the desktop, AppStream, manual
#            page and licence checkers of the install tests
#   runtime  what the program needs when it runs: the Qt, OpenCV, image,
#            SQLite and PDF libraries it links or loads, a font with Chinese
#            characters and Qt's own Chinese texts
#   shot     scripts/run.sh without a display: a virtual display and the
#            screenshot it takes of it
set -eu

build="cmake ninja-build g++ \
qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev \
libturbojpeg0-dev libpng-dev libtiff-dev libpoppler-cpp-dev \
libsqlite3-dev libgtest-dev libbenchmark-dev"
test="clang libclang-rt-dev \
xvfb xauth dbus-daemon at-spi2-core \
desktop-file-utils shared-mime-info libglib2.0-bin libxml2-utils appstream man-db reuse parallel"
runtime="libqt6widgets6 libqt6svg6 libqt6svgwidgets6 libqt6printsupport6 \
libopencv-core406 libopencv-imgproc406 libturbojpeg0 libpng16-16 libtiff6 libpoppler-cpp0v5 \
libsqlite3-0 fonts-wqy-microhei qt6-translations-l10n"
shot="xvfb xauth imagemagick"

[ $# -gt 0 ] || set -- build test runtime shot
pkgs=""
for group in "$@"; do
  case "$group" in
    build) pkgs="$pkgs $build" ;;
    test) pkgs="$pkgs $test" ;;
    runtime) pkgs="$pkgs $runtime" ;;
    shot) pkgs="$pkgs $shot" ;;
    *) echo "deps.sh: unknown group '$group' (build, test, runtime, shot)" >&2; exit 2 ;;
  esac
done

missing=""
for p in $pkgs; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
