#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Velquor developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a built tree into a scratch prefix, stripped as a package would be,
# and checks that Velquor lands there as a desktop program: binary, menu
# entry, icon, the .fom MIME type and the desktop's own databases built from
# them, the AppStream description, the manual page and the licence. The
# menu entry, the description and the icon are named after the application id.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
id=io.github.velquor.Velquor
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp" --strip >/dev/null

fail=0
need() {
  if [ ! -e "$tmp/$1" ]; then
    echo "missing: $1"
    fail=1
  fi
}
need bin/velquor
need share/applications/$id.desktop
need share/icons/hicolor/scalable/apps/$id.svg
need share/mime/packages/velquor.xml
need share/velquor/help/guide.html
need share/metainfo/$id.metainfo.xml
need share/man/man1/velquor.1
need share/doc/velquor/LICENSE
# The PDF module, where the build made one: in the library folder, found from bin/.
[ ! -e "$build/lib/velquor/velquor-pdf.so" ] || find "$tmp" -path '*/velquor/velquor-pdf.so' | grep -q . || { echo "missing: lib/velquor/velquor-pdf.so"; fail=1; }
[ "$fail" -eq 0 ] || exit 1

tool() {
  command -v "$1" >/dev/null 2>&1 || { echo "$1 is missing (scripts/deps.sh installs $2)"; exit 1; }
}
tool desktop-file-validate desktop-file-utils
tool update-desktop-database desktop-file-utils
tool update-mime-database shared-mime-info
tool xmllint libxml2-utils
tool gio libglib2.0-bin
tool man man-db
tool appstreamcli appstream
cmp -s "$source/LICENSE" "$tmp/share/doc/velquor/LICENSE" \
  || { echo "share/doc/velquor/LICENSE is not the source's LICENSE"; exit 1; }

[ -x "$tmp/bin/velquor" ] || { echo "bin/velquor is not executable"; exit 1; }
# The stripped program still runs, with no display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/bin/velquor" --version)
case "$version" in
  "velquor "[0-9]*) ;;
  *) echo "bin/velquor --version says '$version'"; exit 1 ;;
esac

desktop=$tmp/share/applications/$id.desktop
desktop-file-validate "$desktop"
# desktop-file-validate passes warnings with exit 0; treat them as faults too.
warnings=$(desktop-file-validate "$desktop" | grep -v ': hint: ' || true)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Exec)" = "velquor %f" ] || { echo "Exec is '$(field Exec)'"; exit 1; }
[ "$(field Icon)" = "$id" ] || { echo "Icon is '$(field Icon)'"; exit 1; }
[ "$(field Name)" = "Velquor" ] || { echo "Name is '$(field Name)'"; exit 1; }
[ -n "$(field 'Name\[zh_CN\]')" ] || { echo "no Name[zh_CN]"; exit 1; }

xml=$tmp/share/mime/packages/velquor.xml
xmllint --noout "$xml"
xmllint --noout "$tmp/share/icons/hicolor/scalable/apps/$id.svg"

# The entry opens the very type that the MIME package gives to *.fom.
type=$(xmllint --xpath 'string(//*[local-name()="glob"][@pattern="*.fom"]/../@type)' "$xml")
[ "$type" = "application/x-velquor-fom" ] || { echo "*.fom maps to '$type'"; exit 1; }
case ";$(field MimeType)" in
  *";$type;"*) ;;
  *) echo "MimeType '$(field MimeType)' does not list $type"; exit 1 ;;
esac

# A .fom file shows the program's icon, or a plain text page where a theme
# cannot find it.
mimeicon=$(xmllint --xpath 'string(//*[local-name()="mime-type"][@type="application/x-velquor-fom"]/*[local-name()="icon"]/@name)' "$xml")
[ "$mimeicon" = "$id" ] || { echo "the MIME type's icon is '$mimeicon'"; exit 1; }
generic=$(xmllint --xpath 'string(//*[local-name()="mime-type"][@type="application/x-velquor-fom"]/*[local-name()="generic-icon"]/@name)' "$xml")
[ "$generic" = "text-x-generic" ] || { echo "the MIME type's generic icon is '$generic'"; exit 1; }

# The AppStream description belongs to the menu entry, names the same type
# and the id it had before, and passes the validator as software centres run
# it, with no finding lowered.
meta=$tmp/share/metainfo/$id.metainfo.xml
xmllint --noout "$meta"
appstreamcli validate --no-net "$meta" >"$tmp/validate.txt" 2>&1 \
  || { echo "appstreamcli validate fails:"; cat "$tmp/validate.txt"; exit 1; }
metavalue() { xmllint --xpath "string(/component/$1)" "$meta"; }
[ "$(metavalue id)" = "$id" ] || { echo "metainfo id is '$(metavalue id)'"; exit 1; }
[ "$(metavalue 'launchable[@type="desktop-id"]')" = "$id.desktop" ] \
  || { echo "metainfo launches '$(metavalue 'launchable[@type="desktop-id"]')'"; exit 1; }
[ "$(metavalue provides/mediatype)" = "$type" ] \
  || { echo "metainfo provides '$(metavalue provides/mediatype)'"; exit 1; }
[ "$(metavalue provides/id)" = "velquor" ] \
  || { echo "metainfo does not provide the old id velquor"; exit 1; }

# The window tells the desktop its menu entry by the same id (a Qt string:
# UTF-16 in the binary).
strings -e l "$tmp/bin/velquor" | grep -qxF "$id" || { echo "bin/velquor does not name $id"; exit 1; }

# The MIME database builds from the package and resolves a .fom name to the type.
update-mime-database "$tmp/share/mime" >/dev/null 2>&1
grep -q "^$type:\*\.fom$" "$tmp/share/mime/globs" \
  || { echo "update-mime-database did not register *.fom"; exit 1; }

# The desktop database ties the type to the entry, and the desktop asks for
# the program of a .fom file through it: only the scratch prefix is looked at
# (empty user folders, no system folders), in the C locale, so that gio's
# answer is about this installation alone. The entry counts only when its
# program is on the PATH, as it is once installed.
update-desktop-database "$tmp/share/applications"
grep -q "^$type=\(.*;\)\?$id.desktop;" "$tmp/share/applications/mimeinfo.cache" \
  || { echo "update-desktop-database did not list $id.desktop for $type"; exit 1; }
mkdir -p "$tmp/home/data" "$tmp/home/config" "$tmp/etc-xdg"
gio_says=$(env -u XDG_CURRENT_DESKTOP PATH="$tmp/bin:$PATH" LC_ALL=C HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" \
  XDG_CONFIG_HOME="$tmp/home/config" XDG_CONFIG_DIRS="$tmp/etc-xdg" XDG_DATA_DIRS="$tmp/share" \
  GIO_USE_VFS=local gio mime "$type" 2>&1) || { echo "gio mime failed: $gio_says"; exit 1; }
echo "$gio_says" | grep -q "^Default application for .*$type.*: $id.desktop$" \
  || { echo "gio mime $type says:"; echo "$gio_says"; exit 1; }

# The manual page renders without a warning, and shows every use that
# --help names (wide, so that no use is broken over two lines).
page=$tmp/share/man/man1/velquor.1
man_out=$tmp/man.txt man_err=$tmp/man.err
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$page" >"$man_out" 2>"$man_err" \
  || { echo "man -l failed:"; cat "$man_err"; exit 1; }
[ ! -s "$man_err" ] || { echo "man -l warns:"; cat "$man_err"; exit 1; }
grep -q "^NAME" "$man_out" || { echo "the manual page has no NAME section"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/bin/velquor" --help | sed -n 's/^  velquor \(.*[^ ]\)  .*/\1/p; s/^  velquor \([^ ].*[^ ]\)$/\1/p' \
  >"$tmp/uses"
[ -s "$tmp/uses" ] || { echo "velquor --help names no uses"; exit 1; }
while IFS= read -r use; do
  grep -qF "velquor $use" "$man_out" || { echo "the manual page lacks 'velquor $use'"; exit 1; }
done <"$tmp/uses"
# What the page says beyond --help: --read's exit codes, and the files the
# program keeps.
exits=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$man_out")
echo "$exits" | grep -q -- "--read" || { echo "EXIT STATUS does not mention --read"; exit 1; }
files=$(sed -n '/^FILES/,/^[A-Z]/p' "$man_out")
for kept in velquor/velquor.conf .velquor.json share/velquor/help/guide.html; do
  echo "$files" | grep -qF "$kept" || { echo "FILES does not name $kept"; exit 1; }
done
echo "installed layout is complete"
