#!/bin/sh
# Starts the real window on a virtual X screen, opened on a copy of the bundled sample, and saves
# a picture of it; then again on a Shift_JIS file with a mismatched end tag, with the start button
# pressed, and saves the window with its error box; then on a folder of files, one of them
# broken, after the batch.
# Usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.png [ERROR_OUTPUT.png [BATCH_OUTPUT.png]]]
#        (default outputs: docs/window.png, docs/window-error.png, docs/window-batch.png)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.png [ERROR_OUTPUT.png]]}
build=$(cd "$build" && pwd)
out=${2:-$root/docs/window.png}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
error_out=${3:-$root/docs/window-error.png}
case $error_out in /*) ;; *) error_out=$(pwd)/$error_out ;; esac
batch_out=${4:-$root/docs/window-batch.png}
case $batch_out in /*) ;; *) batch_out=$(pwd)/$batch_out ;; esac

# The picture must show the window as the sources stand now.
cmake --build "$build" --target nivlo nivlo_screen_grab >/dev/null ||
    { echo "error: cannot build nivlo and nivlo_screen_grab in $build (needs NIVLO_BUILD_WINDOW and BUILD_TESTING)" >&2; exit 1; }
app=$build/bin/nivlo
grab=$build/bin/nivlo_screen_grab
mkdir -p "$(dirname "$out")" "$(dirname "$error_out")"

# The window shows the file name as given, so a short relative name keeps the picture the same
# on every machine.
work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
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
# The settings of an earlier run on this machine must not change the picture.
export XDG_CONFIG_HOME="$work/config"

# Pixel-exact: no scaling, and the X server's black root lets the grabber find the window.
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS 2>/dev/null || true
screen="-screen 0 640x560x24 -br -nolisten tcp"

cat >"$work/shoot.sh" <<EOF
#!/bin/sh
cd "$work"
"$app" sample.xml &
app_pid=\$!
"$grab" "$out" 30
rc=\$?
kill \$app_pid 2>/dev/null
wait \$app_pid 2>/dev/null
[ \$rc -eq 0 ] || exit \$rc
"$app" データ.xml &
app_pid=\$!
"$root/scripts/press-start.sh" 30 && "$grab" "$error_out" 30
rc=\$?
kill \$app_pid 2>/dev/null
wait \$app_pid 2>/dev/null
[ \$rc -eq 0 ] || exit \$rc
"$app" 案件 &
app_pid=\$!
"$root/scripts/press-start.sh" 30 batch && "$grab" "$batch_out" 30
rc=\$?
kill \$app_pid 2>/dev/null
wait \$app_pid 2>/dev/null
exit \$rc
EOF
chmod +x "$work/shoot.sh"

if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "$screen" "$work/shoot.sh"
elif command -v Xvfb >/dev/null 2>&1; then
    display=:$(( ($$ % 400) + 100 ))
    # shellcheck disable=SC2086
    Xvfb "$display" $screen >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT INT TERM
    # Clients started before the server listens would fail at once.
    tries=0
    while [ ! -S "/tmp/.X11-unix/X${display#:}" ]; do
        tries=$((tries + 1))
        [ $tries -le 50 ] || { echo "error: Xvfb did not start on $display" >&2; exit 1; }
        sleep 0.2
    done
    DISPLAY=$display "$work/shoot.sh"
else
    echo "error: neither xvfb-run nor Xvfb is installed (apt-get install xvfb xauth)" >&2
    exit 1
fi
echo "saved $out, $error_out and $batch_out"
