#!/bin/sh
# Runs cellprobe over the whole range in GNU screen, headless, and compares the
# width report with the one kept for screen.  Usage:
#   cellprobe_screen.sh path/to/cellprobe data/terminals/screen-4.9.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless screen
probe_setup "$@"

# A socket directory and a session name of our own, neither the system's
# nor the user's screenrc, and a terminal type that screen knows.
export SCREENDIR="$dir/screens"
mkdir -m 700 "$SCREENDIR"
export SYSSCREENRC=/dev/null
unset SCREENRC STY
export TERM=xterm
session=cellprobe$$

probe_cleanup_hook() {
    if [ -n "$term_pid" ]; then
        timeout 10 screen -S "$session" -X quit >/dev/null 2>&1
        probe_end_pid "$term_pid"
    fi
}

# -D -m: a new session that does not detach and has no display; it ends
# when the run's shell does.
screen -c /dev/null -U -D -m -S "$session" sh "$dir/run.sh" </dev/null >/dev/null 2>&1 &
term_pid=$!

probe_wait 1200 || exit 1
probe_check screen
