#!/bin/sh
# Runs the benchmark against the programs of one build folder.
# Usage: bench/run.sh BUILD_DIR [OPTIONS...]; options in $BENCH_ARGS come first (see nivlo-bench --help).
set -eu
build="${1:-build}"
[ $# -gt 0 ] && shift
bench="$build/bin/nivlo-bench"
if [ ! -x "$bench" ]; then
    echo "error: $bench not found; build first (make build)" >&2
    exit 1
fi
# pugixml-reindent is built only where its library was there when the folder was configured, and
# make bench installs the library after building: configure again once, so that it gets built.
if [ ! -x "$build/bin/pugixml-reindent" ] && [ -f /usr/include/pugixml.hpp ]; then
    cmake "$build" >/dev/null
    cmake --build "$build" --target pugixml-reindent
fi
# shellcheck disable=SC2086
exec "$bench" ${BENCH_ARGS:-} "$@"
