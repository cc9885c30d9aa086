#!/bin/sh
# Runs cellprobe in Terminology on an X server of its own (Xvfb) and compares
# the width report with the one kept for Terminology.  Usage:
#   cellprobe_terminology.sh path/to/cellprobe data/terminals/terminology-1.13.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless terminology Xvfb
probe_setup "$@"
probe_xvfb

# Terminology keeps its settings in a binary file of its own (under
# ~/.config/terminology), written with its defaults on the first start: the
# settings that matter are given on the command line.  -W: no window manager.
# -G=false: no visual bell; with it, Terminology 1.13 crashes (SIGSEGV) at
# the first BEL (U+0007) when it has no sound server (libpulse) to play the
# bell's sound through.
probe_x_run terminology 1200 terminology -W --no-wizard=true -G=false -g 80x24 -f "DejaVu Sans Mono/12" \
    -e sh "$dir/start.sh"
