#!/bin/bash
# Times the Windows build's nivlo-cli.exe under Wine against the Linux build's nivlo-cli on the same
# generated documents, in alternating rounds (Linux, Wine, Linux, ...), and prints for each shape and
# way of running the medians of the Wine/Linux ratios of wall and CPU time, taken pair by pair. Every
# output of the two is compared byte for byte.
#
# Usage: bench/wine-vs-linux.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]
# Settings from the environment:
#   SIZE     MiB of each document but wide (default 100)      WIDE    children of wide (default 1000000)
#   SHAPES   default "records compact wide text attrs utf16 sjis"
#   WAYS     default "inplace stdout check stdin pipe": -s 2 FILE in place (on a fresh copy, made
#            outside the timing), --stdout FILE > out, --check FILE, - < FILE > out, and
#            cat FILE | ... - > out (cat's time is in both sides' figures)
#   SCRATCH  folder for the documents and outputs (default LINUX_BUILD/wine-bench-scratch); KEEP=1
#            keeps the documents there for the next run
#   WINEPREFIX  the Wine installation (default WINDOWS_BUILD/wine-prefix, as the Windows tests use)
#
# Wine's own start-up is timed apart (--version, and a 1 KB file in place) and shown; the "less
# start-up" ratio takes each side's 1 KB run off its wall time. Wine's server runs as a process of
# its own for the whole run; the CPU it spends in a run is shown apart ("srv") and counted in the
# Wine CPU ratio. The ratios say how the two builds compare on this machine in this run: absolute
# times vary with what else the machine is doing.
set -euo pipefail

linux_build=${1:?usage: bench/wine-vs-linux.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
windows_build=${2:?usage: bench/wine-vs-linux.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
rounds=${3:-5}
size=${SIZE:-100}
wide=${WIDE:-1000000}
shapes=${SHAPES:-records compact wide text attrs utf16 sjis}
ways=${WAYS:-inplace stdout check stdin pipe}

linux_cli=$(cd "$linux_build" && pwd)/bin/nivlo-cli
bench=$(cd "$linux_build" && pwd)/bin/nivlo-bench
windows_build=$(cd "$windows_build" && pwd)
wine_cli=$windows_build/bin/nivlo-cli.exe
for program in "$linux_cli" "$bench" "$wine_cli"; do
    [ -f "$program" ] || { echo "error: $program not found; build it first" >&2; exit 1; }
done
scratch=${SCRATCH:-$(cd "$linux_build" && pwd)/wine-bench-scratch}
mkdir -p "$scratch/docs"
scratch=$(cd "$scratch" && pwd)
docs=$scratch/docs

# The same Wine installation as the Windows tests use, with one server for the whole run.
export WINEPREFIX="${WINEPREFIX:-$windows_build/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One already running for this prefix is used, and left running.
own_server=
wineserver -p 2>/dev/null && own_server=1
trap '[ -z "$own_server" ] || wineserver -k 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$docs"
      rm -f "$scratch"/out-* "$scratch"/work-* "$scratch"/pairs "$scratch"/time' EXIT
wineboot -i >/dev/null 2>&1 </dev/null || true

# The server of this prefix: its CPU time is not the program's own, but it works for it.
server_pid=
for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}; pid=${pid%/stat}
    case $(cat "/proc/$pid/comm" 2>/dev/null) in wineserver*) ;; *) continue ;; esac
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
        server_pid=$pid
        break
    fi
done
ticks=$(getconf CLK_TCK)
server_ticks() {
    if [ -n "$server_pid" ] && [ -r "/proc/$server_pid/stat" ]; then
        # utime and stime, after the name in parentheses.
        sed 's/^.*) //' "/proc/$server_pid/stat" | awk '{ print $12 + $13 }'
    else
        echo 0
    fi
}

# The documents: the generator's shapes, records without white space between tags (compact),
# records in UTF-16 LE with a byte-order mark, and records in Shift_JIS, whose names hold second
# bytes "\" and "]".
make_document() {
    local shape=$1 out=$docs/$1.xml
    [ -s "$out" ] && return 0
    case $shape in
    records | text | attrs) "$bench" --generate "$shape" "$size" "$out" >/dev/null ;;
    compact) "$bench" --one-line --generate records "$size" "$out" >/dev/null ;;
    wide) "$bench" --generate wide "$wide" "$out" >/dev/null ;;
    utf16)
        make_document records
        { printf '\377\376'; sed '1s/encoding="UTF-8"/encoding="UTF-16"/' "$docs/records.xml" |
            iconv -f UTF-8 -t UTF-16LE; } >"$out.part" && mv "$out.part" "$out" ;;
    sjis)
        make_document records
        sed '1s/encoding="UTF-8"/encoding="Shift_JIS"/' "$docs/records.xml" |
            iconv -f UTF-8 -t SHIFT_JIS >"$out.part" && mv "$out.part" "$out" ;;
    *) echo "error: unknown shape $shape" >&2; exit 2 ;;
    esac
}
for shape in $shapes; do make_document "$shape"; done
printf '<list>\n%s</list>\n' "$(for i in $(seq 40); do printf '<item n="%d">x</item>' "$i"; done)" >"$docs/small.xml"

# One timed run: prints "wall cpu server_cpu status". side is linux or wine; the in-place way works
# on work-SIDE.xml, a fresh copy, and the others write out-SIDE-WAY.
TIMEFORMAT='%3R %3U %3S'
one_run() {
    local side=$1 way=$2 doc=$3 status before after wall user sys
    local -a run
    if [ "$side" = wine ]; then run=(wine "$wine_cli"); else run=("$linux_cli"); fi
    local work=$scratch/work-$side.xml out=$scratch/out-$side-$way
    rm -f "$out"
    [ "$way" = inplace ] && cp "$doc" "$work"
    before=$(server_ticks)
    set +e
    # shellcheck disable=SC2002 # for "pipe", a pipe and not a file is what is timed
    case $way in
    inplace) { time "${run[@]}" -s 2 "$work" >/dev/null 2>&1; } 2>"$scratch/time" ;;
    stdout) { time "${run[@]}" -s 2 --stdout "$doc" >"$out" 2>/dev/null; } 2>"$scratch/time" ;;
    check) { time "${run[@]}" -s 2 --check "$doc" >/dev/null 2>&1; } 2>"$scratch/time" ;;
    stdin) { time "${run[@]}" -s 2 - <"$doc" >"$out" 2>/dev/null; } 2>"$scratch/time" ;;
    pipe) { time cat "$doc" | "${run[@]}" -s 2 - >"$out" 2>/dev/null; } 2>"$scratch/time" ;;
    version) { time "${run[@]}" --version >/dev/null 2>&1; } 2>"$scratch/time" ;;
    esac
    status=$?
    set -e
    after=$(server_ticks)
    [ "$way" = inplace ] && mv "$work" "$out"
    read -r wall user sys <"$scratch/time"
    echo "$wall $(echo "$user $sys" | awk '{ printf "%.3f", $1 + $2 }')" \
        "$(awk -v d=$((after - before)) -v t="$ticks" 'BEGIN { printf "%.3f", d / t }')" "$status"
}

# Medians of a column of numbers.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "nivlo-cli $(cd "$linux_build" && pwd) against nivlo-cli.exe under $(wine --version 2>/dev/null | head -1)"
echo "$rounds alternating rounds each; medians; ratios are Wine/Linux, taken pair by pair"
echo

# Start-up: the 1 KB file in place, and --version.
declare -A start_wall
for way in version inplace; do
    # Cheap runs: more of them, as a few milliseconds move this median.
    : >"$scratch/pairs"
    for _ in $(seq $((rounds * 4))); do
        echo "$(one_run linux "$way" "$docs/small.xml") $(one_run wine "$way" "$docs/small.xml")" >>"$scratch/pairs"
    done
    label=$([ "$way" = version ] && echo "--version" || echo "1 KB in place")
    lw=$(awk '{ print $1 }' "$scratch/pairs" | median)
    ww=$(awk '{ print $5 }' "$scratch/pairs" | median)
    printf 'start-up, %-14s Linux wall %6.3f s   Wine wall %6.3f s\n' "$label" "$lw" "$ww"
    start_wall[linux]=$lw
    start_wall[wine]=$ww
done
echo

printf '%-8s %-8s %8s %8s %8s %8s %7s %9s %9s %9s  %s\n' shape way 'L wall' 'L cpu' 'W wall' 'W cpu' 'W srv' \
    'wall x' 'cpu x' 'wall-st x' bytes
for shape in $shapes; do
    doc=$docs/$shape.xml
    for way in $ways; do
        : >"$scratch/pairs"
        for _ in $(seq "$rounds"); do
            echo "$(one_run linux "$way" "$doc") $(one_run wine "$way" "$doc")" >>"$scratch/pairs"
        done
        # The last round's outputs, compared; --check writes none, but its verdict is the same.
        bytes=same
        if [ "$way" = check ]; then
            awk '{ if ($4 != 1 || $8 != 1) bad = 1 } END { exit bad }' "$scratch/pairs" || bytes="EXIT-STATUS"
        elif ! awk '{ if ($4 != 0 || $8 != 0) bad = 1 } END { exit bad }' "$scratch/pairs"; then
            bytes=FAILED
        elif ! cmp -s "$scratch/out-linux-$way" "$scratch/out-wine-$way"; then
            bytes=DIFFER
        fi
        lw=$(awk '{ print $1 }' "$scratch/pairs" | median)
        lc=$(awk '{ print $2 }' "$scratch/pairs" | median)
        ww=$(awk '{ print $5 }' "$scratch/pairs" | median)
        wc=$(awk '{ print $6 }' "$scratch/pairs" | median)
        ws=$(awk '{ print $7 }' "$scratch/pairs" | median)
        rw=$(awk '$1 > 0 { print $5 / $1 }' "$scratch/pairs" | median)
        rc=$(awk '$2 > 0 { print ($6 + $7) / $2 }' "$scratch/pairs" | median)
        rs=$(awk -v l="${start_wall[linux]}" -v w="${start_wall[wine]}" '$1 > l && $5 > w { print ($5 - w) / ($1 - l) }' \
            "$scratch/pairs" | median)
        # Runs no longer than the start-up leave nothing to compare once it is taken off.
        rs=$(awk -v r="$rs" 'BEGIN { if (r == "nan") print "-"; else printf "%.2fx", r }')
        printf '%-8s %-8s %8.3f %8.3f %8.3f %8.3f %7.3f %8.2fx %8.2fx %9s  %s\n' "$shape" "$way" "$lw" "$lc" \
            "$ww" "$wc" "$ws" "$rw" "$rc" "$rs" "$bytes"
    done
    # The file written in place is the one written to standard output.
    case " $ways " in *" inplace "*" stdout "* | *" stdout "*" inplace "*)
        cmp -s "$scratch/out-linux-inplace" "$scratch/out-linux-stdout" ||
            echo "$shape: the file written in place differs from the one written to standard output" ;;
    esac
done
