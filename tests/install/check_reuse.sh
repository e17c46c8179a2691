#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Every file of the source carries its licence and copyright, as REUSE
# reads them: SPDX lines in the file, or .reuse/dep5 for the format files,
# scans and pictures that cannot take a comment; the licence texts in
# LICENSES/.
# Usage: check_reuse.sh SOURCE_DIR
# Only a git checkout says which files are the source (a build folder or a
# scratch file inside an unpacked tarball is none of it); elsewhere the check
# is skipped (exit 77).
set -eu
source=$1
command -v reuse >/dev/null 2>&1 || { echo "reuse is missing (scripts/deps.sh test installs it)"; exit 1; }
if ! git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: skipped"
  exit 77
fi
reuse --root "$source" lint
