#!/bin/sh
# Installs the Debian packages a make target needs, when any is missing.
# Usage: scripts/install-deps.sh PACKAGE...
set -eu
missing=""
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "error: missing packages:$missing (run as root or install them)" >&2
    exit 1
fi
# One update per session of installs, however many targets install something.
stamp="${TMPDIR:-/tmp}/nivlo-apt-updated"
if [ -z "$(find "$stamp" -mmin -120 2>/dev/null)" ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    : > "$stamp"
fi
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
