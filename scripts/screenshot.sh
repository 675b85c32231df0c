#!/bin/sh
# Starts the real window on a virtual X screen, opened on a copy of the bundled sample, and saves
# a picture of it.
# Usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.png]   (default output: docs/window.png)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.png]}
build=$(cd "$build" && pwd)
out=${2:-$root/docs/window.png}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

# The picture must show the window as the sources stand now.
cmake --build "$build" --target nivlo nivlo_screen_grab >/dev/null ||
    { echo "error: cannot build nivlo and nivlo_screen_grab in $build (needs NIVLO_BUILD_WINDOW and BUILD_TESTING)" >&2; exit 1; }
app=$build/bin/nivlo
grab=$build/bin/nivlo_screen_grab
mkdir -p "$(dirname "$out")"

# The window shows the file name as given, so a short relative name keeps the picture the same
# on every machine.
work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$root/app/sample/sample.xml" "$work/sample.xml"

# Pixel-exact: no scaling, and the X server's black root lets the grabber find the window.
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS 2>/dev/null || true
screen="-screen 0 640x400x24 -br -nolisten tcp"

cat >"$work/shoot.sh" <<EOF
#!/bin/sh
cd "$work"
"$app" sample.xml &
app_pid=\$!
"$grab" "$out" 30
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
echo "saved $out"
