#!/bin/sh
# Runs cellprobe over the whole range in xterm on an X server of its own
# (Xvfb) and compares the width report with the one kept for xterm.  Usage:
#   cellprobe_xterm.sh path/to/cellprobe data/terminals/xterm-379.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless xterm Xvfb
probe_setup "$@"

probe_cleanup_hook() { probe_end_pid "$term_pid"; }
probe_xvfb
export TERM=xterm

# Fonts of xfonts-base, named in full so that no alias or default decides.
# +j: every line feed is scrolled at once.  With jump scroll a combining
# character that comes right after a scrolling line feed takes a cell or none
# depending on whether xterm had drawn the pending scroll before reading it,
# which varies from run to run.
xterm +j -geometry 80x24 -u8 \
    -fn -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1 \
    -fw -misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1 \
    -e sh "$dir/run.sh" </dev/null >"$dir/xterm.log" 2>&1 &
term_pid=$!

probe_wait 1200 || { cat "$dir/xterm.log"; exit 1; }
probe_check xterm
