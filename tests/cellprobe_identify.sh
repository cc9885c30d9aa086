#!/bin/sh
# Runs cellprobe --identify in a real terminal through its runner
# (tests/cellprobe_NAME.sh) and checks that it names the terminal of the kept
# report STEM, or its identical twin, with no answer that differs; prints the
# result line and the run's time.  Exit status 77 when the terminal is not
# installed.  Usage:
#   cellprobe_identify.sh RUNNER path/to/cellprobe data/identify.txt STEM
set -u
runner=$1
probe=$2
probes=$3
stem=$4
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
probe_args="--identify $probes" sh "$runner" "$probe" - "$out"
status=$?
[ $status = 0 ] || exit $status
cat "$out"
case ",$(sed -n 's/^terminal=\([^ ]*\) .* differs=0 .*/\1/p' "$out")," in
*",$stem,"*) exit 0 ;;
esac
echo "not named $stem"
exit 1
