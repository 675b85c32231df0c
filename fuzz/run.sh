#!/bin/sh
# Runs every fuzz target: first over each saved regression input (any failure stops the run), then
# for SECONDS of fuzzing from our seed corpus. New corpus entries and crash inputs stay in the
# build folder; a crash input worth keeping is copied to tests/data/fuzz-regressions/ by hand,
# under a name that says what it broke.
#
#   fuzz/run.sh BUILD_FUZZ_DIR SECONDS
#
# With FUZZ_RUNS set, each target instead runs that many inputs from a fixed seed (FUZZ_SEED, 1 by
# default) into an empty corpus: the same code then meets the same inputs on every machine, so a
# finding can be replayed, and a clean run stays clean (SECONDS remains an upper bound).
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_FUZZ_DIR SECONDS" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
src=$(cd "$(dirname "$0")/.." && pwd)
regressions="$src/tests/data/fuzz-regressions"
targets="load_memory load_chunked load_save_load reformat_job escape_roundtrip stream_vs_tree idempotence strict_vs_reference scan_vs_scalar utf16_steps"

# Each input gets at most 10 s and 2 GiB.
common="-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

for t in $targets; do
    bin="$build/bin/${t}_fuzzer"
    [ -x "$bin" ] || { echo "fuzz: $bin is missing; build $build first" >&2; exit 1; }
done

# Regression inputs go through every target: a byte string that once broke one property is a
# good probe for all of them.
inputs=$(find "$regressions" -type f ! -name '*.md' | sort)
if [ -n "$inputs" ]; then
    count=$(echo "$inputs" | wc -l)
    for t in $targets; do
        echo "== $t: replaying $count regression inputs"
        # shellcheck disable=SC2086
        echo "$inputs" | tr '\n' '\0' | xargs -0 "$build/bin/${t}_fuzzer" $common >"$build/replay-$t.log" 2>&1 || {
            cat "$build/replay-$t.log" >&2
            echo "fuzz: $t fails on a saved regression input" >&2
            exit 1
        }
    done
fi

budget="-max_total_time=$seconds"
if [ -n "${FUZZ_RUNS:-}" ]; then
    budget="-runs=$FUZZ_RUNS -seed=${FUZZ_SEED:-1} -max_total_time=$seconds"
fi

for t in $targets; do
    work="$build/fuzz-corpus/$t"
    if [ -n "${FUZZ_RUNS:-}" ]; then
        work="$build/fuzz-corpus-fixed/$t"
        rm -rf "$work"
    fi
    artifacts="$build/fuzz-artifacts/$t"
    mkdir -p "$work" "$artifacts"
    echo "== $t: fuzzing for $seconds s"
    # The first corpus folder receives what the run finds; the seeds in the tree are only read.
    # shellcheck disable=SC2086
    if ! "$build/bin/${t}_fuzzer" "$work" "$src/fuzz/corpus/$t" $common -dict="$src/fuzz/xml.dict" \
        -max_len=16384 $budget \
        -artifact_prefix="$artifacts/" >"$build/fuzz-$t.log" 2>&1; then
        tail -n 60 "$build/fuzz-$t.log" >&2
        echo "fuzz: $t found a failure; the input is in $artifacts/" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$t.log" | tail -n 2
done
echo "fuzz: every target ran clean"
