#!/bin/sh
# Runs cellprobe in LXTerminal (built on VTE, as sakura is) on an X server of
# its own and compares the width report with the one kept for the VTE it
# loads.  Usage:
#   cellprobe_lxterminal.sh path/to/cellprobe data/terminals/vte-0.70.6.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless lxterminal Xvfb
probe_setup "$@"
probe_xvfb

# A configuration of our own; LXTerminal adds its defaults for the keys left
# out.  --no-remote: a process of its own, not a window of a running one.
mkdir -p "$HOME/.config/lxterminal"
cat >"$HOME/.config/lxterminal/lxterminal.conf" <<END
[general]
fontname=DejaVu Sans Mono 12
scrollback=1000
hidescrollbar=true
hidemenubar=true
hideclosebutton=true
geometry_columns=80
geometry_rows=24
END
export NO_AT_BRIDGE=1
probe_x_run lxterminal 1200 lxterminal --no-remote --geometry=80x24 -e "sh $dir/start.sh"
