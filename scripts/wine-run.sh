#!/bin/sh
# Runs a Windows program under Wine for CTest: test discovery, which lists each test program's
# tests while the build goes on, and the tests themselves.
#
# On a busy machine Wine now and then fails to start a program at all: it exits with 1 having
# printed nothing. Such a run is tried once more. A program that started prints something (its
# list of tests, a test's report), so a failure of its own is never tried again.
out=$(mktemp) || exit 2
err=$(mktemp) || { rm -f "$out"; exit 2; }
trap 'rm -f "$out" "$err"' EXIT
retried=
for try in 1 2; do
    wine "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$try" -eq 2 ]; then
        break
    fi
    retried=yes
done
[ -n "$retried" ] && echo "wine-run: $1 exited with 1 before printing anything; tried once more" >&2
cat "$out"
cat "$err" >&2
exit "$status"
