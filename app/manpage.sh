#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the manual page from the program's own --help text, so that the two
# never disagree: the usage lines "  velquor ..." become the synopsis and the
# options, the lines below them the notes.
# Usage: manpage.sh VELQUOR TEMPLATE OUT VERSION DATE HOMEPAGE
set -eu
velquor=$1 template=$2 out=$3 version=$4 date=$5 homepage=$6
help=$out.help
trap 'rm -f "$help"' EXIT
"$velquor" --help >"$help"
awk -v version="$version" -v date="$date" -v homepage="$homepage" -v helpfile="$help" '
function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.\047]/) s = "\\&" s
  return s
}
function flush() {
  if (command != "" && text != "") options = options ".TP\n.B velquor " roff(command) "\n" roff(text) "\n"
  command = ""; text = ""
}
BEGIN {
  first = 1
  command = ""; text = ""
  while ((getline line < helpfile) > 0) {
    if (first) { first = 0; continue }          # the usage line repeats the synopsis
    if (line ~ /^  velquor/) {
      flush()
      sub(/^  velquor */, "", line)
      command = line
      if (match(line, /  +/)) {
        command = substr(line, 1, RSTART - 1)
        text = substr(line, RSTART + RLENGTH)
      }
      synopsis = synopsis ".B velquor\n" roff(command) "\n.br\n"
    } else if (line ~ /^          / && command != "") {
      sub(/^ +/, "", line)                      # the text of an option, continued
      text = text (text == "" ? "" : "\n.br\n") line
    } else if (line != "") {
      flush()
      notes = notes (notes == "" ? "" : ".br\n") roff(line) "\n"
    }
  }
  flush()
  sub(/\n\.br\n$/, "\n", synopsis)
}
{
  if ($0 == "@SYNOPSIS@") { printf "%s", synopsis; next }
  if ($0 == "@OPTIONS@") { printf "%s", options; next }
  if ($0 == "@NOTES@") { printf "%s", notes; next }
  gsub(/@VERSION@/, version); gsub(/@DATE@/, date); gsub(/@HOMEPAGE@/, homepage)
  print
}' "$template" >"$out"
