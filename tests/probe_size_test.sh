#!/bin/sh
# probe_sized_start and probe_check_sized of cellprobe_common.sh: the size
# that start.sh notes in the terminal, and the check that fails a run in a
# terminal of another size than 24 rows of 80 columns (weston-terminal asks
# for 26 rows with some fonts; the report of such a run may still equal the
# kept one).  start.sh runs under script(1), which gives it a pseudo-terminal
# that it sizes with stty.  Usage: probe_size_test.sh (no arguments).
set -u
# (probe_check sets fail: this script counts in failed.)
. "$(dirname "$0")/cellprobe_common.sh"
command -v script >/dev/null 2>&1 || { echo "script (util-linux) is not installed: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# start.sh, run as a program of its own (weston-terminal runs its "shell"
# without arguments), notes the size and runs run.sh.
probe_sized_start 0
echo 'echo ran >"$(dirname "$0")/ran"' >"$dir/run.sh"
script -q -e -c "stty rows 24 cols 80 && '$dir/start.sh'" /dev/null >/dev/null 2>&1 </dev/null
if [ "$(cat "$dir/size" 2>/dev/null)" != "24 80" ] || [ "$(cat "$dir/ran" 2>/dev/null)" != ran ]; then
    echo "start.sh in a terminal of 24x80: size \"$(cat "$dir/size" 2>/dev/null)\", run.sh $( [ -f "$dir/ran" ] && echo ran || echo "did not run")"
    failed=1
fi

# probe_check_sized on a run that went well but for the size, if any.
echo 0 >"$dir/status"
echo settings >"$dir/before"
cp "$dir/before" "$dir/after"
echo "1 2" >"$dir/times"
echo "300..36f 0" >"$dir/widths.txt"
cp "$dir/widths.txt" "$dir/kept"
kept=$dir/kept
out=
# expect SIZE STATUS TEXT: probe_check_sized with SIZE in $dir/size (none:
# no file), its status and its first line.
expect() {
    rm -f "$dir/size"
    [ "$1" = none ] || echo "$1" >"$dir/size"
    probe_check_sized term >"$dir/said"
    got=$?
    if [ "$got" != "$2" ] || [ "$(head -n 1 "$dir/said")" != "$3" ]; then
        echo "size $1: status $got, said:"
        cat "$dir/said"
        echo "wanted status $2 and first \"$3\""
        failed=1
    fi
}
expect "24 80" 0 "width report: 1 runs, 0 without answer"
expect "26 80" 1 "the terminal was 26 80 (rows columns), not 24 80"
expect "24 79" 1 "the terminal was 24 79 (rows columns), not 24 80"
expect none 1 "the terminal was of no size noted (rows columns), not 24 80"

exit $failed
