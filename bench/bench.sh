#!/bin/sh
# Run time and peak memory of factgen on the default files, next to the floor:
# reading the same four files line by line (fgets into a 1024-byte buffer).
# Usage: bench/bench.sh [path/to/factgen [ucd-dir [runs]]]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
factgen=${1:-$here/build/factgen}
ucd=${2:-$here/data/ucd}
runs=${3:-10}
files="$ucd/Blocks.txt $ucd/UnicodeData.txt $ucd/CaseFolding.txt $ucd/EastAsianWidth.txt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/readlines.c" <<'C'
#include <stdio.h>
int main(int argc, char **argv)
{
	char buf[1024];
	unsigned long n = 0;
	for (int i = 1; i < argc; i++) {
		FILE *f = fopen(argv[i], "r");
		if (!f)
			return 1;
		while (fgets(buf, sizeof buf, f))
			n += buf[0];
		fclose(f);
	}
	return n == 0;
}
C
cc -O2 -o "$tmp/readlines" "$tmp/readlines.c"

# Best wall time of $runs runs, in milliseconds, and the peak resident size.
measure() {
    best=
    for i in $(seq "$runs"); do
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        t=$(((t1 - t0) / 1000))
        if [ -z "$best" ] || [ $t -lt $best ]; then
            best=$t
        fi
    done
    /usr/bin/time -f "%M" -o "$tmp/t" "$@" >/dev/null
    echo "$(awk -v us=$best 'BEGIN { printf "%.1f", us / 1000 }') $(cat "$tmp/t")"
}

set -- $(measure "$factgen" $files)
gen_ms=$1 gen_kb=$2
set -- $(measure "$tmp/readlines" $files)
floor_ms=$1 floor_kb=$2
echo "factgen:           $gen_ms ms, peak $((gen_kb / 1024)) MB ($gen_kb kB)"
echo "reading the files: $floor_ms ms, peak $((floor_kb / 1024)) MB ($floor_kb kB)"
awk -v a="$gen_ms" -v b="$floor_ms" 'BEGIN { if (b > 0) printf "ratio:             %.1f x the floor\n", a / b; else print "ratio:             floor below timer resolution" }'
