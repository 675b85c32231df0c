#!/bin/sh
# Presses the start button of the Nivlo window on $DISPLAY as a user would, then waits until the
# message box that the job opens is on the screen, or with "batch" until the job of a batch, which
# opens none, has had time to end. Needs xdotool; no window manager may run.
# Usage: scripts/press-start.sh [TIMEOUT_SECONDS [batch]]
set -eu
timeout=${1:-30}
mode=${2:-box}

# The window and its box are both titled Nivlo. Without a window manager each is one X window the
# size of its client area, so the button's design position is where to click.
shown() { xdotool search --onlyvisible --name '^Nivlo$' 2>/dev/null || true; }
wait_for() {
    tries=0
    while [ "$(shown | wc -l)" -lt "$1" ]; do
        tries=$((tries + 1))
        [ $tries -le $((timeout * 5)) ] || { echo "error: $2 did not appear within ${timeout}s" >&2; exit 1; }
        sleep 0.2
    done
}

wait_for 1 "the Nivlo window"
window=$(shown | head -n 1)
# The middle of the start button (320, 466, 90 by 25 at 96 dots per inch).
xdotool mousemove --window "$window" 365 478 click 1
# Away from both, so that no hover or tooltip shows in the picture.
xdotool mousemove 0 0
if [ "$mode" = batch ]; then
    # A few small files take a moment; the grabber then waits for the window to stop changing.
    sleep 2
else
    wait_for 2 "the message box"
fi
