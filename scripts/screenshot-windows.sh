#!/bin/sh
# Starts nivlo.exe under Wine on a virtual X screen, opened on a copy of the bundled sample, and
# saves a picture of its window.
# Usage: scripts/screenshot-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT.png]
#        (default output: docs/window-windows.png; the Linux build lends its screen grabber)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshot-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT.png]}
linux_build=${2:?usage: scripts/screenshot-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT.png]}
build=$(cd "$build" && pwd)
linux_build=$(cd "$linux_build" && pwd)
out=${3:-$root/docs/window-windows.png}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

cmake --build "$build" --target nivlo >/dev/null ||
    { echo "error: cannot build nivlo.exe in $build" >&2; exit 1; }
cmake --build "$linux_build" --target nivlo_screen_grab >/dev/null ||
    { echo "error: cannot build nivlo_screen_grab in $linux_build (needs NIVLO_BUILD_WINDOW and BUILD_TESTING)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-screenshot-windows.XXXXXX")
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
display=:$(( ($$ % 400) + 100 ))
# Pixel-exact and on black, so that the grabber finds the window.
Xvfb "$display" -screen 0 640x400x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
tries=0
while [ ! -S "/tmp/.X11-unix/X${display#:}" ]; do
    tries=$((tries + 1))
    [ $tries -le 50 ] || { echo "error: Xvfb did not start on $display" >&2; exit 1; }
    sleep 0.2
done
export DISPLAY="$display"
wineboot -i >/dev/null 2>&1 </dev/null || true

# The window shows the file name as given, so a short relative name keeps the picture the same
# on every machine.
cp "$root/app/sample/sample.xml" "$work/sample.xml"
cd "$work"
wine "$build/bin/nivlo.exe" sample.xml &
app_pid=$!
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi
rc=0
"$linux_build/bin/nivlo_screen_grab" "$out" 60 || rc=$?
kill $app_pid 2>/dev/null || true
wait $app_pid 2>/dev/null || true
[ $rc -eq 0 ] && echo "saved $out"
exit $rc
