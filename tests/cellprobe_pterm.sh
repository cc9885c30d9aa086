#!/bin/sh
# Runs cellprobe in PuTTY's pterm (PuTTY's terminal engine on a local
# pseudo-terminal, GTK 3) on an X server of its own and compares the width
# report with the one kept for it.  Usage:
#   cellprobe_pterm.sh path/to/cellprobe data/terminals/pterm-0.78.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless pterm Xvfb
probe_setup "$@"
probe_xvfb

# pterm reads X resources (none here) and ~/.putty (none in the temp HOME):
# its defaults, with the settings that matter on the command line.
# client: a font drawn through Pango and fontconfig; -cs UTF-8: the session's
# character set, whatever the locale says; +ut, +ls: no utmp entry, no login
# shell; +sb: no scroll bar.
export NO_AT_BRIDGE=1
probe_x_run pterm 1200 pterm -geometry 80x24 -fn "client:DejaVu Sans Mono 12" -cs UTF-8 \
    -sl 1000 +ut +ls +sb -e sh "$dir/start.sh"
