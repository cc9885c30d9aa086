#!/bin/sh
# Runs cellprobe in Terminator (Python and GTK, built on VTE, as sakura is) on
# an X server of its own and compares the width report with the one kept for
# the VTE it loads.  Usage:
#   cellprobe_terminator.sh path/to/cellprobe data/terminals/vte-0.70.6.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless terminator Xvfb
probe_setup "$@"
probe_xvfb

# A configuration of our own (Terminator adds its defaults for the rest):
# the font, no scroll bar, no title bar above the terminal.  -u: no D-Bus
# (a process of its own, not a window of a running one).
mkdir -p "$HOME/.config/terminator"
cat >"$HOME/.config/terminator/config" <<END
[global_config]
  suppress_multiple_term_dialog = True
[profiles]
  [[default]]
    use_system_font = False
    font = DejaVu Sans Mono 12
    scrollbar_position = hidden
    scrollback_lines = 1000
    show_titlebar = False
    audible_bell = False
END
export NO_AT_BRIDGE=1
probe_x_run terminator 1200 terminator -u --config "$HOME/.config/terminator/config" \
    -x sh "$dir/start.sh"
