#!/bin/sh
# Installs a built tree into a scratch prefix and checks that Velquor lands
# there as a desktop program: binary, menu entry, icon and the .fom MIME type.
# Usage: check_install.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp" >/dev/null

fail=0
need() {
  if [ ! -e "$tmp/$1" ]; then
    echo "missing: $1"
    fail=1
  fi
}
need bin/velquor
need share/applications/velquor.desktop
need share/icons/hicolor/scalable/apps/velquor.svg
need share/mime/packages/velquor.xml
need share/velquor/help/guide.html
[ "$fail" -eq 0 ] || exit 1

[ -x "$tmp/bin/velquor" ] || { echo "bin/velquor is not executable"; exit 1; }

desktop=$tmp/share/applications/velquor.desktop
desktop-file-validate "$desktop"
# desktop-file-validate passes warnings with exit 0; treat them as faults too.
warnings=$(desktop-file-validate "$desktop" | grep -v ': hint: ' || true)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Exec)" = "velquor %f" ] || { echo "Exec is '$(field Exec)'"; exit 1; }
[ "$(field Icon)" = "velquor" ] || { echo "Icon is '$(field Icon)'"; exit 1; }
[ "$(field Name)" = "Velquor" ] || { echo "Name is '$(field Name)'"; exit 1; }
[ -n "$(field 'Name\[zh_CN\]')" ] || { echo "no Name[zh_CN]"; exit 1; }

xml=$tmp/share/mime/packages/velquor.xml
xmllint --noout "$xml"
xmllint --noout "$tmp/share/icons/hicolor/scalable/apps/velquor.svg"

# The entry opens the very type that the MIME package gives to *.fom.
type=$(xmllint --xpath 'string(//*[local-name()="glob"][@pattern="*.fom"]/../@type)' "$xml")
[ "$type" = "application/x-velquor-fom" ] || { echo "*.fom maps to '$type'"; exit 1; }
case ";$(field MimeType)" in
  *";$type;"*) ;;
  *) echo "MimeType '$(field MimeType)' does not list $type"; exit 1 ;;
esac

# The MIME database builds from the package and resolves a .fom name to the type.
if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$tmp/share/mime" >/dev/null 2>&1
  grep -q "^$type:\*\.fom$" "$tmp/share/mime/globs" \
    || { echo "update-mime-database did not register *.fom"; exit 1; }
fi
echo "installed layout is complete"
