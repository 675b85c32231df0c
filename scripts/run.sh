#!/bin/sh
# `make run`: re-indents a file with the real job and shows the outcome.
# Usage: scripts/run.sh BUILD_DIR [FILE] [INDENT]
#   no FILE: a scratch copy of the bundled sample is re-indented and printed (the sample stays as it is);
#   FILE:    that file is re-indented in place.
#   INDENT:  "tab" (the default, as the window starts) or a number of spaces.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
file=${2:-}
indent=${3:-tab}

case "$indent" in
    tab) indent_args="--tab"; indent_label="one TAB per level" ;;
    ''|*[!0-9]*)
        echo "run: INDENT must be \"tab\" or a number of spaces, not \"$indent\"" >&2
        exit 2 ;;
    *) indent_args="--spaces $indent"; indent_label="$indent spaces per level" ;;
esac

if [ -z "$file" ]; then
    scratch="$root/.scratch/run"
    mkdir -p "$scratch"
    target="$scratch/sample.xml"
    cp "$root/app/sample/sample.xml" "$target"
    show_result=yes
else
    if [ ! -f "$file" ]; then
        echo "run: $file: XML ファイルが見つかりませんでした。" >&2
        exit 1
    fi
    target=$file
    show_result=no
fi

# The window, where one can be shown: it opens on the file and the user presses the start button.
# A display that cannot be reached makes the window exit at once; the command-line job then runs.
if [ -x "$build/bin/nivlo" ] && [ -n "${DISPLAY:-}" ]; then
    if "$build/bin/nivlo" "$target"; then
        exit 0
    fi
    echo "run: the window could not be opened on DISPLAY=$DISPLAY; using the command-line tool" >&2
fi

# Otherwise the command-line tool runs the same job.
cli="$build/bin/nivlo-cli"
if [ ! -x "$cli" ]; then
    echo "run: $cli is missing; build first (make build)" >&2
    exit 1
fi
# shellcheck disable=SC2086
"$cli" $indent_args "$target"

if [ "$show_result" = yes ]; then
    echo "Re-indented copy of app/sample/sample.xml ($target, $indent_label):"
    echo
    cat "$target"
else
    echo "Re-indented $target ($indent_label)."
fi
