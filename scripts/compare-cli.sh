#!/bin/sh
# Re-indents the project's fixtures (test data, the bundled sample, the fuzz seed corpus) with the
# Linux nivlo-cli and with nivlo-cli.exe under Wine, with each indent, and fails when any file comes
# out different or the two exit differently.
# Usage: scripts/compare-cli.sh LINUX_CLI WINDOWS_CLI_EXE
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
linux_cli=${1:?usage: scripts/compare-cli.sh LINUX_CLI WINDOWS_CLI_EXE}
windows_cli=${2:?usage: scripts/compare-cli.sh LINUX_CLI WINDOWS_CLI_EXE}
[ -x "$linux_cli" ] || { echo "error: no Linux build of nivlo-cli at $linux_cli" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/fixtures"
cp -r "$root/tests/data" "$root/fuzz/corpus" "$work/fixtures/"
cp "$root/app/sample/sample.xml" "$work/fixtures/"
count=$(find "$work/fixtures" -type f | wc -l)

status=0
for indent in "" "-s 2 --eol keep" "-s 0 --eol lf"; do
    for side in linux windows; do
        rm -rf "$work/$side"
        cp -r "$work/fixtures" "$work/$side"
    done
    # Relative names, so that both see the same list whatever their idea of an absolute path.
    (cd "$work/linux" && find . -type f | sort >"$work/list")
    # Files that do not load fail in both runs and stay as they were; only the exit status counts.
    # shellcheck disable=SC2086
    linux_rc=0; (cd "$work/linux" && xargs "$linux_cli" $indent -- <"$work/list" >/dev/null 2>&1) || linux_rc=$?
    # shellcheck disable=SC2086
    windows_rc=0; (cd "$work/windows" && xargs wine "$windows_cli" $indent -- <"$work/list" >/dev/null 2>&1) || windows_rc=$?
    if ! diff -r "$work/linux" "$work/windows" >"$work/diff" 2>&1; then
        echo "indent '${indent:-tab}': the two builds wrote different bytes:" >&2
        head -20 "$work/diff" >&2
        status=1
    fi
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "indent '${indent:-tab}': Linux exited $linux_rc, Windows $windows_rc" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "the same bytes from both builds for $count fixtures, three indent and line-end settings each"
exit $status
