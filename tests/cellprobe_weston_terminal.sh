#!/bin/sh
# Runs cellprobe in weston-terminal, the terminal of weston's demo clients,
# on sway's headless back end (no screen, no input devices, drawn in memory)
# and compares the width report with the one kept for it.  sway will not
# run as root, so sway, weston-terminal and the probe run as nobody
# (probe_sway of cellprobe_common.sh).  Usage:
#   cellprobe_weston_terminal.sh path/to/cellprobe data/terminals/weston-terminal-10.0.1.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless weston-terminal sway swaymsg setpriv fc-match
font="DejaVu Sans Mono"
if [ "$(fc-match -f '%{family}' "$font")" != "$font" ]; then
    echo "no font $font (fonts-dejavu-core): skipped"
    exit 77
fi
probe_setup "$@"

# weston-terminal has no option for its size: it asks for a window of 80x24
# cells of its font, which a floating window keeps.  With the font it finds
# for "mono" (Noto Sans Mono, say) the window it asks for holds 26 rows, so
# the font is named.  It runs its "shell" as a program without arguments:
# start.sh itself.  No weston.ini: the XDG folders it looks in are the temp
# dir's.
probe_sway weston-terminal org.freedesktop.weston.wayland-terminal 1200 \
    "weston-terminal --font='$font' --font-size=14 --shell='$dir/start.sh'"
