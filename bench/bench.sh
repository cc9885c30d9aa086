#!/bin/sh
# Run time and peak memory of factgen next to the floor: reading the same four
# files line by line (fgets into a 1024-byte buffer).  Both commands are timed
# with hyperfine, side by side in each of ten rounds; the times are medians,
# and the ratio is the median of the rounds' ratios of their medians.
# Usage: bench/bench.sh [path/to/factgen [ucd-dir [runs]]]
#   or   bench/bench.sh path/to/factgen Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt [runs]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
factgen=${1:-$here/build/factgen}
if [ $# -ge 5 ]; then
    files="$2 $3 $4 $5"
    runs=${6:-200}
else
    ucd=${2:-$here/data/ucd}
    files="$ucd/Blocks.txt $ucd/UnicodeData.txt $ucd/CaseFolding.txt $ucd/EastAsianWidth.txt"
    runs=${3:-200}
fi
command -v hyperfine >/dev/null 2>&1 || { echo "bench.sh needs hyperfine" >&2; exit 1; }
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
# Peak resident size of a command, in kB, from the kernel's accounting.
cat >"$tmp/peak.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char **argv)
{
	(void)argc;
	pid_t pid = fork();
	if (pid == 0) {
		int fd = open("/dev/null", O_WRONLY);
		dup2(fd, 1);
		execv(argv[1], argv + 1);
		_exit(127);
	}
	int status;
	struct rusage ru;
	if (wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 1;
	printf("%ld\n", ru.ru_maxrss);
	return 0;
}
C
cc -O2 -o "$tmp/readlines" "$tmp/readlines.c"
cc -O2 -o "$tmp/peak" "$tmp/peak.c"

# Rounds of hyperfine, each timing both commands, so that a change in the
# machine's load hits both alike; the ratio is the median of the rounds'.
rounds=10
per_round=$(( (runs + rounds - 1) / rounds ))
: >"$tmp/rounds"
for r in $(seq "$rounds"); do
    # shellcheck disable=SC2086
    hyperfine -N --style none --warmup 5 --runs "$per_round" --export-csv "$tmp/times.csv" \
        "$factgen $files" "$tmp/readlines $files" >/dev/null 2>"$tmp/hyperfine.err" ||
        { cat "$tmp/hyperfine.err" >&2; exit 1; }
    # CSV: command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, 'NR == 2 { g = $4 } NR == 3 { f = $4 } END { printf "%.6f %.6f %.6f\n", g * 1000, f * 1000, g / f }' \
        "$tmp/times.csv" >>"$tmp/rounds"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
gen_ms=$(cut -d' ' -f1 "$tmp/rounds" | median)
floor_ms=$(cut -d' ' -f2 "$tmp/rounds" | median)
ratio=$(cut -d' ' -f3 "$tmp/rounds" | median)
# shellcheck disable=SC2086
gen_kb=$("$tmp/peak" "$factgen" $files)
# shellcheck disable=SC2086
floor_kb=$("$tmp/peak" "$tmp/readlines" $files)

echo "runs:              $((rounds * per_round)) of each in $rounds rounds, medians"
printf 'factgen:           %.2f ms, peak %s kB\n' "$gen_ms" "$gen_kb"
printf 'reading the files: %.2f ms, peak %s kB\n' "$floor_ms" "$floor_kb"
printf 'ratio:             %.2f (median of the rounds)\n' "$ratio"
