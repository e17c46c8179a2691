#!/bin/sh
# Builds Velquor and starts the editor. Without a display it runs the editor on
# a virtual display, opens nothing, and saves a screenshot to velquor-shot.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel
if [ ! -x build/app/velquor ]; then
  echo "The model library and its tests are built (build/); the editor window is not part of this checkout yet."
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/app/velquor
fi
shot="$root/velquor-shot.png"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
  build/app/velquor & pid=\$!
  sleep 4
  import -window root '$shot'
  kill \$pid"
echo "No display: the editor ran on a virtual display; screenshot saved to $shot"
