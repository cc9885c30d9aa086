#!/bin/sh
# Whole runs of cellprobe in real terminals, one request at a time against
# batched (--batch 256), alternated in each round so that both see the same
# machine.  Prints, per terminal, the median time of each, code points a
# second and the ratio of the two medians.
#
# Usage: bench/cellprobe_bench.sh [path/to/cellprobe [rounds]]
#   TERMINALS   the terminals, each with a runner tests/cellprobe_NAME.sh
#               (default: tmux screen xterm sakura)
#   RANGE       the code points of each run (default 1..10ffff)
#   SLOW        terminals that one request at a time are only run over
#               SLOW_RANGE (default sakura: VTE answers about 32 requests a
#               second, which makes a whole run take hours); their whole-range
#               time is then extrapolated from the code points a second.
#   SLOW_RANGE  default 1..7ff
# A terminal that is not installed is left out with a line that says so.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=${1:-$here/build/cellprobe}
rounds=${2:-1}
terminals=${TERMINALS:-tmux screen xterm sakura}
range=${RANGE:-1..10ffff}
slow=${SLOW:-sakura}
slow_range=${SLOW_RANGE:-1..7ff}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() { # code points in FIRST..LAST
    echo $((0x${1##*..} - 0x${1%%..*} + 1))
}

median() { # of the numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One run; prints its time in seconds, or nothing when it failed.
run() { # terminal, cellprobe's arguments
    script=$here/tests/cellprobe_$1.sh
    probe_args=$2 sh "$script" "$probe" - >"$tmp/log" 2>&1
    st=$?
    if [ $st -ne 0 ]; then
        echo "$1 ($2): status $st" >&2
        sed 's/^/    /' "$tmp/log" >&2
        return
    fi
    sed -n 's/.* run: \([0-9.]*\) s$/\1/p' "$tmp/log"
}

printf '%-8s %-12s %12s %12s %14s %12s %14s %8s\n' terminal range one-at-a-time "code pts/s" batched "code pts/s" "one, whole" ratio
for t in $terminals; do
    if [ ! -f "$here/tests/cellprobe_$t.sh" ]; then
        echo "$t: no runner tests/cellprobe_$t.sh"
        continue
    fi
    one_range=$range
    case " $slow " in *" $t "*) one_range=$slow_range ;; esac
    : >"$tmp/one"
    : >"$tmp/batched"
    i=0
    while [ $i -lt "$rounds" ]; do
        run "$t" "--range $one_range" >>"$tmp/one"
        run "$t" "--batch 256 --range $range" >>"$tmp/batched"
        i=$((i + 1))
    done
    if grep -q skipped "$tmp/log" 2>/dev/null; then
        echo "$t: not installed"
        continue
    fi
    one=$(median <"$tmp/one")
    batched=$(median <"$tmp/batched")
    [ -n "$one" ] && [ -n "$batched" ] || { echo "$t: no complete run"; continue; }
    awk -v t="$t" -v r="$range" -v one="$one" -v b="$batched" -v n1="$(count "$one_range")" -v n="$(count "$range")" 'BEGIN {
        whole = one * n / n1
        printf "%-8s %-12s %11.1fs %12.0f %13.1fs %12.0f %13.0fs %8.1f\n", t, r, one, n1 / one, b, n / b, whole, whole / b
    }'
done
