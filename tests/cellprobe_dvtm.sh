#!/bin/sh
# Runs cellprobe in dvtm, the multiplexer, hosted by a tmux of its own, and
# compares the width report with the one kept for dvtm.  dvtm's own terminal
# emulator answers the requests (with a zero-based row and column, which no
# other terminal does: every width in its report is one less than the cells
# the character takes).  Usage:
#   cellprobe_dvtm.sh path/to/cellprobe data/terminals/dvtm-0.15.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless dvtm tmux
probe_setup "$@"

probe_cleanup_hook() { probe_host_end; }

# One window, no status bar: dvtm's terminal is the whole 80x24 of tmux's.
probe_host 80 24 "exec dvtm 'sh $dir/run.sh' 2>'$dir/dvtm.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/dvtm.log"; exit 1; }
probe_check dvtm
