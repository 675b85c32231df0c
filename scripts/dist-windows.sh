#!/bin/sh
# Packs the Windows programs and the read-me into dist/nivlo-VERSION-win64.zip.
# Usage: scripts/dist-windows.sh WINDOWS_BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/dist-windows.sh WINDOWS_BUILD_DIR}
build=$(cd "$build" && pwd)
version=$(sed -n 's/^project(nivlo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "error: no version in CMakeLists.txt" >&2; exit 1; }

cmake --build "$build" --target nivlo nivlo-cli >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/nivlo-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
folder="$work/nivlo-$version-win64"
mkdir -p "$folder"
cp "$build/bin/nivlo.exe" "$build/bin/nivlo-cli.exe" "$folder/"
# Notepad and every Windows editor read the read-me best with CR LF line ends.
sed 's/$/\r/' "$root/app/win32/readme.txt" >"$folder/README.txt"

mkdir -p "$root/dist"
zip_file="$root/dist/nivlo-$version-win64.zip"
rm -f "$zip_file"
(cd "$work" && zip -q -r -X "$zip_file" "nivlo-$version-win64")
echo "wrote $zip_file"
