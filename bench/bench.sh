#!/bin/sh
# Run time and peak memory of factgen next to the floor: reading the same four
# files line by line (fgets into a 1024-byte buffer).  Both commands are timed
# in one hyperfine run; the figures are medians, and the ratio is factgen's
# median over the line reader's.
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

# shellcheck disable=SC2086
hyperfine -N --style none --warmup 20 --runs "$runs" --export-csv "$tmp/times.csv" \
    "$factgen $files" "$tmp/readlines $files" >/dev/null 2>"$tmp/hyperfine.err" ||
    { cat "$tmp/hyperfine.err" >&2; exit 1; }
# CSV: command,mean,stddev,median,user,system,min,max (seconds)
gen_ms=$(awk -F, 'NR == 2 { printf "%.2f", $4 * 1000 }' "$tmp/times.csv")
floor_ms=$(awk -F, 'NR == 3 { printf "%.2f", $4 * 1000 }' "$tmp/times.csv")
# shellcheck disable=SC2086
gen_kb=$("$tmp/peak" "$factgen" $files)
# shellcheck disable=SC2086
floor_kb=$("$tmp/peak" "$tmp/readlines" $files)

echo "runs:              $runs of each, medians"
echo "factgen:           $gen_ms ms, peak $gen_kb kB"
echo "reading the files: $floor_ms ms, peak $floor_kb kB"
awk -v a="$gen_ms" -v b="$floor_ms" 'BEGIN { printf "ratio:             %.2f\n", a / b }'
