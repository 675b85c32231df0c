#!/bin/sh
# Starts nivlo.exe under Wine in a Japanese locale on a virtual X screen, opened on a copy of the
# bundled sample, and saves a picture of its window; then again on a Shift_JIS file with a
# mismatched end tag, with the start button pressed, and saves the window with its error box; then
# on a folder of files, one of them broken, after the batch.
# Usage: scripts/screenshot-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT.png [ERROR_OUTPUT.png [BATCH_OUTPUT.png]]]
#        (default outputs: docs/window-windows.png, docs/window-error-windows.png,
#        docs/window-batch-windows.png; the Linux build lends its screen grabber)
set -eu
usage="usage: scripts/screenshot-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT.png [ERROR_OUTPUT.png [BATCH_OUTPUT.png]]]"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?$usage}
linux_build=${2:?$usage}
build=$(cd "$build" && pwd)
linux_build=$(cd "$linux_build" && pwd)
out=${3:-$root/docs/window-windows.png}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
error_out=${4:-$root/docs/window-error-windows.png}
case $error_out in /*) ;; *) error_out=$(pwd)/$error_out ;; esac
batch_out=${5:-$root/docs/window-batch-windows.png}
case $batch_out in /*) ;; *) batch_out=$(pwd)/$batch_out ;; esac

cmake --build "$build" --target nivlo >/dev/null ||
    { echo "error: cannot build nivlo.exe in $build" >&2; exit 1; }
cmake --build "$linux_build" --target nivlo_screen_grab >/dev/null ||
    { echo "error: cannot build nivlo_screen_grab in $linux_build (needs NIVLO_BUILD_WINDOW and BUILD_TESTING)" >&2; exit 1; }
mkdir -p "$(dirname "$out")" "$(dirname "$error_out")"
# As a Japanese user runs it: the system's code page and its Japanese fonts for the message box.
ja_env=$("$root/scripts/japanese-locale.sh" "$build")
# shellcheck disable=SC2086
export LC_ALL= $ja_env

work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-screenshot-windows.XXXXXX")
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
display=:$(( ($$ % 400) + 100 ))
# Pixel-exact and on black, so that the grabber finds the window.
Xvfb "$display" -screen 0 640x560x24 -br -nolisten tcp >/dev/null 2>&1 &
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
# Japanese names in the file's name and in its tags: the box must show them all readable.
printf '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<データ>\r\n<項目></項目2>\r\n</データ>\r\n' |
    iconv -f UTF-8 -t SHIFT_JIS >"$work/データ.xml"
# A folder for the batch: files to re-indent, one already done, one broken, one of another kind.
mkdir -p "$work/案件"
cp "$root/app/sample/sample.xml" "$work/案件/sample.xml"
printf '<configuration><appSettings><add key="言語" value="ja"/></appSettings></configuration>' >"$work/案件/App.config"
printf '<Window><Grid><TextBlock Text="こんにちは"/></Grid></Window>' >"$work/案件/画面.xaml"
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<済み>\r\n\t<a/>\r\n</済み>\r\n' >"$work/案件/済み.xml"
cp "$work/データ.xml" "$work/案件/データ.xml"
printf 'メモ' >"$work/案件/メモ.txt"
# The settings of an earlier run of this build must not change the pictures.
rm -f "$build/bin/nivlo.ini"
cd "$work"
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi

# The pointer away from where the window opens, so that no control's tip covers the picture.
xdotool mousemove 0 0 2>/dev/null || true
wine "$build/bin/nivlo.exe" sample.xml &
app_pid=$!
rc=0
"$linux_build/bin/nivlo_screen_grab" "$out" 60 || rc=$?
kill $app_pid 2>/dev/null || true
wait $app_pid 2>/dev/null || true
[ $rc -eq 0 ] || exit $rc

wine "$build/bin/nivlo.exe" データ.xml &
app_pid=$!
{ "$root/scripts/press-start.sh" 60 && "$linux_build/bin/nivlo_screen_grab" "$error_out" 60; } || rc=$?
kill $app_pid 2>/dev/null || true
wait $app_pid 2>/dev/null || true
[ $rc -eq 0 ] || exit $rc

rm -f "$build/bin/nivlo.ini"
wine "$build/bin/nivlo.exe" 案件 &
app_pid=$!
{ "$root/scripts/press-start.sh" 60 batch && "$linux_build/bin/nivlo_screen_grab" "$batch_out" 60; } || rc=$?
kill $app_pid 2>/dev/null || true
wait $app_pid 2>/dev/null || true
rm -f "$build/bin/nivlo.ini"
[ $rc -eq 0 ] && echo "saved $out, $error_out and $batch_out"
exit $rc
