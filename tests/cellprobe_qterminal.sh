#!/bin/sh
# Runs cellprobe in QTerminal (LXQt's terminal, built on qtermwidget) on an X
# server of its own and compares the width report with the one kept for it.
# Usage:
#   cellprobe_qterminal.sh path/to/cellprobe data/terminals/qterminal-1.2.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless qterminal Xvfb
probe_setup "$@"
probe_xvfb

# A configuration of our own; QTerminal adds its defaults for the keys left
# out.  It sizes its window in pixels only, from the size it keeps between
# runs (read only with SaveSizeOnExit): 810x520 is 80x24 cells of DejaVu Sans
# Mono 12 with no menu, tab bar, scroll bar or margin (804x510 to about
# 810x525 give 80x24).  No D-Bus session bus: it runs without one.
mkdir -p "$HOME/.config/qterminal.org"
cat >"$HOME/.config/qterminal.org/qterminal.ini" <<END
[General]
fontFamily=DejaVu Sans Mono
fontSize=12
HideTabBarWithOneTab=true
MenuVisible=false
ScrollbarPosition=0
TerminalMargin=0
AskOnExit=false
HistoryLimited=true
HistoryLimitedTo=1000
SavePosOnExit=false
SaveSizeOnExit=true

[MainWindow]
size=@Size(810 520)
END
export QT_QPA_PLATFORM=xcb
probe_x_run qterminal 1200 qterminal -e sh "$dir/start.sh"
