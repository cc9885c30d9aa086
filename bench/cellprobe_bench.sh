#!/bin/sh
# Whole batched runs of cellprobe (--batch 256) in real terminals against the
# terminal's floor: the time it needs just to draw what such a run draws,
# measured by cellprobe_floor (every code point at the start of a line, its
# bar, its line end and its log line, one cursor request at the very end and
# nothing asked in between).  The two alternate in each round, so that both
# see the same machine; with OLD set, a second cellprobe (an earlier build,
# say) runs in each round too.  Prints, per terminal, the median of each and
# the ratio of the run to the floor.
#
# Usage: bench/cellprobe_bench.sh [path/to/cellprobe [rounds]]
#   TERMINALS   the terminals, each with a runner tests/cellprobe_NAME.sh
#               (default: tmux sakura xterm screen alacritty konsole urxvt foot)
#   RANGE       the code points of each run (default 1..10ffff)
#   FLOOR       the floor program (default: cellprobe_floor beside cellprobe)
#   OLD         another cellprobe, timed the same way (column "old")
# A terminal that is not installed is left out with a line that says so.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=${1:-$here/build/cellprobe}
rounds=${2:-3}
terminals=${TERMINALS:-tmux sakura xterm screen alacritty konsole urxvt foot}
range=${RANGE:-1..10ffff}
floor=${FLOOR:-$(dirname "$probe")/cellprobe_floor}
old=${OLD:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -x "$floor" ] || { echo "no floor program $floor (cmake --build builds cellprobe_floor)"; exit 1; }

median() { # of the numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One run; prints its time in seconds, or nothing when it failed (status 77:
# the terminal is not installed, noted in $tmp/skipped).
run() { # terminal, program
    script=$here/tests/cellprobe_$1.sh
    probe_args="--batch 256 --range $range" sh "$script" "$2" - >"$tmp/log" 2>&1
    st=$?
    if [ $st -eq 77 ]; then
        touch "$tmp/skipped"
        return
    fi
    if [ $st -ne 0 ]; then
        echo "$1 ($2): status $st" >&2
        sed 's/^/    /' "$tmp/log" >&2
        return
    fi
    sed -n 's/.* run: \([0-9.]*\) s$/\1/p' "$tmp/log"
}

if [ -n "$old" ]; then
    printf '%-10s %-12s %9s %9s %9s %10s %10s\n' terminal range floor old run old/floor run/floor
else
    printf '%-10s %-12s %9s %9s %10s\n' terminal range floor run run/floor
fi
for t in $terminals; do
    if [ ! -f "$here/tests/cellprobe_$t.sh" ]; then
        echo "$t: no runner tests/cellprobe_$t.sh"
        continue
    fi
    : >"$tmp/floor"
    : >"$tmp/run"
    : >"$tmp/old"
    rm -f "$tmp/skipped"
    i=0
    while [ $i -lt "$rounds" ] && [ ! -e "$tmp/skipped" ]; do
        run "$t" "$floor" >>"$tmp/floor"
        run "$t" "$probe" >>"$tmp/run"
        [ -n "$old" ] && run "$t" "$old" >>"$tmp/old"
        i=$((i + 1))
    done
    if [ -e "$tmp/skipped" ]; then
        echo "$t: not installed"
        continue
    fi
    f=$(median <"$tmp/floor")
    r=$(median <"$tmp/run")
    o=$(median <"$tmp/old")
    [ -n "$f" ] && [ -n "$r" ] || { echo "$t: no complete run"; continue; }
    if [ -n "$old" ]; then
        awk -v t="$t" -v g="$range" -v f="$f" -v r="$r" -v o="${o:-0}" 'BEGIN {
            printf "%-10s %-12s %8.1fs %8.1fs %8.1fs %10.1f %10.1f\n", t, g, f, o, r, o / f, r / f
        }'
    else
        awk -v t="$t" -v g="$range" -v f="$f" -v r="$r" 'BEGIN {
            printf "%-10s %-12s %8.1fs %8.1fs %10.1f\n", t, g, f, r, r / f
        }'
    fi
done
