#!/bin/sh
# Runs cellprobe in st (Debian's stterm) on an X server of its own (Xvfb) and
# compares the width report with the one kept for st.  Usage:
#   cellprobe_st.sh path/to/cellprobe data/terminals/st-0.9.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless stterm Xvfb
probe_setup "$@"
probe_xvfb

# st reads no configuration file (its settings are compiled in): the font and
# the size are given here, the fallbacks are the fonts of probe_fonts.
probe_x_run st 1200 stterm -f "DejaVu Sans Mono:pixelsize=15" -g 80x24 -e sh "$dir/start.sh"
