#!/bin/sh
# Runs cellprobe in Xfce Terminal (built on VTE, as sakura is) on an X server
# of its own (Xvfb) and compares the width report with the one kept for it.
# Usage:
#   cellprobe_xfce4_terminal.sh path/to/cellprobe data/terminals/xfce4-terminal-1.0.4.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless xfce4-terminal Xvfb
probe_setup "$@"
probe_xvfb

# Xfce Terminal keeps its settings in xfconf (over D-Bus); with no session
# bus it runs on its defaults, of which the font and the size are given on
# the command line.  --disable-server: a process of its own, not a window of
# a running one.
export NO_AT_BRIDGE=1
probe_x_run xfce4-terminal 1200 xfce4-terminal --disable-server --geometry=80x24 \
    --font="DejaVu Sans Mono 12" --hide-menubar --hide-toolbar --hide-scrollbar \
    -x sh "$dir/start.sh"
