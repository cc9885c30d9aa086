#!/bin/sh
# Runs cellprobe in sakura, the smallest terminal of Debian built on VTE (the
# widget of GNOME Terminal, Xfce Terminal, Tilix, Terminator), on an X server
# of its own, and compares the width report with the one kept for VTE.  Usage:
#   cellprobe_sakura.sh path/to/cellprobe data/terminals/vte-0.70.6.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless sakura Xvfb
probe_setup "$@"
probe_xvfb

# A configuration of our own; sakura adds its defaults for the keys left out.
mkdir -p "$HOME/.config/sakura"
cat >"$HOME/.config/sakura/sakura.conf" <<END
[sakura]
font=DejaVu Sans Mono 12
window_columns=80
window_rows=24
scroll_lines=1000
less_questions=true
audible_bell=No
urgent_bell=No
END
export NO_AT_BRIDGE=1
probe_x_run sakura 1200 sakura -c 80 -r 24 -x "sh $dir/start.sh"
