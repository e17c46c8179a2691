#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Velquor needs to build, test and run, when missing.
set -eu
pkgs="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev \
qt6-base-dev qt6-base-dev-tools qt6-svg-dev fonts-wqy-microhei xvfb xauth xdotool imagemagick \
desktop-file-utils libxml2-utils shared-mime-info qt6-translations-l10n \
appstream man-db libglib2.0-bin \
libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev \
libturbojpeg0-dev libpng-dev libtiff-dev libpoppler-cpp-dev libpoppler-cpp0v5 parallel \
dbus-daemon at-spi2-core"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
