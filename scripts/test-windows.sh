#!/bin/sh
# Builds the configured Windows build (see the Makefile's test-windows) and runs its tests under
# Wine through CTest, once under LANG=C.UTF-8 and once under a Japanese locale.
# Usage: scripts/test-windows.sh WINDOWS_BUILD_DIR [JOBS]
set -eu
build=${1:?usage: scripts/test-windows.sh WINDOWS_BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
build=$(cd "$build" && pwd)

# Wine keeps its own Windows installation in the build folder, made on first use, and no window
# of its own set-up (the .NET and HTML runtimes it offers) is wanted.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

# The window's tests need a screen: a virtual one of our own.
display=:$(( ($$ % 400) + 500 ))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# One Wine server for the whole run, so that each test starts in a fraction of a second.
wineserver -p
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT INT TERM
tries=0
while [ ! -S "/tmp/.X11-unix/X${display#:}" ]; do
    tries=$((tries + 1))
    [ $tries -le 50 ] || { echo "error: Xvfb did not start on $display" >&2; exit 1; }
    sleep 0.2
done
export DISPLAY="$display"
# Wine's own background programs (services, the desktop) start now, away from the pipes through
# which test discovery reads each program's output: started from there, they would hold the pipe
# open and discovery would wait on it until its time-out.
wineboot -i >/dev/null 2>&1 </dev/null || true

cmake --build "$build" -j "$jobs"

# The Japanese locale, compiled into the build folder where the system lacks it.
ja_env=$("$(dirname "$0")/japanese-locale.sh" "$build")

for locale_env in "LANG=C.UTF-8" "$ja_env"; do
    echo "== Windows tests under Wine, $locale_env"
    # shellcheck disable=SC2086
    (cd "$build" && env LC_ALL= $locale_env ctest --output-on-failure -j "$jobs")
done
