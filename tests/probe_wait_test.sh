#!/bin/sh
# probe_wait of cellprobe_common.sh: how the wait for a run in a terminal ends.
# The terminal's process ends when the run's shell does, just after that shell
# has written the status; a wait that looks for the status, then finds the
# terminal gone, must look for the status once more before it calls the run
# cut short.  Usage: probe_wait_test.sh (no arguments).
set -u
. "$(dirname "$0")/cellprobe_common.sh"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0

# expect NAME STATUS TEXT: probe_wait's status and the last line it wrote.
expect() {
    if [ "$got" != "$2" ] || [ "$(tail -n 1 "$dir/said")" != "$3" ]; then
        echo "$1: status $got, said:"
        cat "$dir/said"
        echo "wanted status $2 and last \"$3\""
        fail=1
    fi
}

ended_process() {
    sh -c 'exit 0' &
    term_pid=$!
    wait "$term_pid"
}

# The status was already there.
echo 0 >"$dir/status"
term_pid=
probe_wait 10 >"$dir/said"
got=$?
expect "status written" 0 "the run ended after 0 s"

# The terminal ended with the run, which wrote its status between the look
# for the status and the look at the terminal.
rm -f "$dir/status"
echo 0 >"$dir/status.tmp"
ended_process
probe_alive() {
    [ -f "$dir/status.tmp" ] && mv "$dir/status.tmp" "$dir/status"
    return 1
}
probe_wait 10 >"$dir/said"
got=$?
expect "status written as the terminal ended" 0 "the run ended after 0 s"

# The terminal ended, no status: the run was cut short.
. "$(dirname "$0")/cellprobe_common.sh" # the real probe_alive again
rm -f "$dir/status"
ended_process
probe_wait 10 >"$dir/said"
got=$?
expect "terminal ended first" 1 "the terminal ended before the run did"

# Neither within the limit.
sleep 30 &
term_pid=$!
probe_wait 1 >"$dir/said"
got=$?
kill "$term_pid"
wait "$term_pid" 2>/dev/null
expect "no end" 1 "no end after $waited s" # waited: what probe_wait counted

exit $fail
