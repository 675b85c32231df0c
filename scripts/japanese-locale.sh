#!/bin/sh
# Prints the environment that selects a Japanese UTF-8 locale, compiling it into BUILD_DIR/locale
# where the system lacks it: "LANG=ja_JP.UTF-8", or "LOCPATH=... LANG=ja_JP.UTF-8".
# Usage: scripts/japanese-locale.sh BUILD_DIR
set -eu
build=${1:?usage: scripts/japanese-locale.sh BUILD_DIR}
build=$(cd "$build" && pwd)
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "LANG=ja_JP.UTF-8"
else
    mkdir -p "$build/locale"
    [ -d "$build/locale/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$build/locale/ja_JP.UTF-8" >&2
    echo "LOCPATH=$build/locale LANG=ja_JP.UTF-8"
fi
