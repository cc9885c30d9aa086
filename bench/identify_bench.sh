#!/bin/sh
# cellprobe --identify in real terminals: for each terminal, ROUNDS runs
# through its runner tests/cellprobe_NAME.sh; prints the median and the
# longest time of a run (the probe alone, as the runner's shell measures it)
# and the terminal the runs named (all runs must name the same).
#
# Usage: bench/identify_bench.sh [path/to/cellprobe [rounds]]
#   TERMINALS  the terminals (default: every runner in tests/ that has one)
# A terminal that is not installed is left out with a line that says so.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=${1:-$here/build/cellprobe}
rounds=${2:-5}
terminals=${TERMINALS:-tmux screen xterm sakura xfce4_terminal alacritty kitty urxvt st mlterm zutty konsole terminology foot dvtm nvim vim mosh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-15s %8s %10s %10s  %s\n' terminal runs median longest named
for t in $terminals; do
    script=$here/tests/cellprobe_$t.sh
    if [ ! -f "$script" ]; then
        echo "$t: no runner tests/cellprobe_$t.sh"
        continue
    fi
    : >"$tmp/times"
    : >"$tmp/named"
    i=0
    while [ $i -lt "$rounds" ]; do
        probe_args="--identify $here/data/identify.txt" sh "$script" "$probe" - "$tmp/result" >"$tmp/log" 2>&1
        st=$?
        if [ $st -eq 77 ]; then
            echo "$t: $(head -n 1 "$tmp/log")"
            break
        elif [ $st -ne 0 ]; then
            echo "$t: status $st" >&2
            sed 's/^/    /' "$tmp/log" >&2
            break
        fi
        sed -n 's/.* run: \([0-9.]*\) s$/\1/p' "$tmp/log" >>"$tmp/times"
        sed -n 's/^terminal=\([^ ]*\) .*/\1/p' "$tmp/result" >>"$tmp/named"
        i=$((i + 1))
    done
    [ $i -eq "$rounds" ] || continue
    median=$(sort -g "$tmp/times" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    longest=$(sort -g "$tmp/times" | tail -n 1)
    named=$(sort -u "$tmp/named" | tr '\n' ' ')
    printf '%-15s %8d %9.3fs %9.3fs  %s\n' "$t" "$rounds" "$median" "$longest" "$named"
done
