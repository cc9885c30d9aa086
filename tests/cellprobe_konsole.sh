#!/bin/sh
# Runs cellprobe in Konsole on an X server of its own (Xvfb) and compares the
# width report with the one kept for Konsole.  Usage:
#   cellprobe_konsole.sh path/to/cellprobe data/terminals/konsole-22.12.3.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless konsole Xvfb
probe_setup "$@"
probe_xvfb

# A profile of our own, the default in a konsolerc of our own; the built-in
# profile gives the settings it leaves out.
mkdir -p "$HOME/.local/share/konsole" "$HOME/.config"
cat >"$HOME/.local/share/konsole/Probe.profile" <<END
[General]
Name=Probe
Parent=FALLBACK/
TerminalColumns=80
TerminalRows=24

[Appearance]
Font=DejaVu Sans Mono,12,-1,5,50,0,0,0,0,0

[Scrolling]
HistoryMode=1
HistorySize=1000
END
cat >"$HOME/.config/konsolerc" <<END
[Desktop Entry]
DefaultProfile=Probe.profile
END
export QT_QPA_PLATFORM=xcb
probe_x_run konsole 1200 konsole --separate --profile Probe --hide-menubar --hide-tabbar \
    --notransparency -e sh "$dir/start.sh"
