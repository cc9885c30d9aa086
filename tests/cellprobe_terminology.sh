#!/bin/sh
# Runs cellprobe in Terminology on an X server of its own (Xvfb) and compares
# the width report with the one kept for Terminology.  Usage:
#   cellprobe_terminology.sh path/to/cellprobe data/terminals/terminology-1.13.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless terminology Xvfb
probe_setup "$@"
# U+009D opens an OSC string that only BEL or ST ends: U+009D..U+009F are
# measured one at a time in a piece of their own (each request is swallowed:
# width -2), and the string is closed before the rest is measured.
probe_pieces "${probe_args:-} --range 1..9c" "--range 9d..9f" "${probe_args:-} --range a0..10ffff"
probe_xvfb

# Terminology keeps its settings in a binary file of its own (under
# ~/.config/terminology), written with its defaults on the first start: the
# settings that matter are given on the command line.  -W: no window manager.
# -G=false: no visual bell; with it, Terminology 1.13 crashes (SIGSEGV) at
# the first BEL (U+0007) when it has no sound server (libpulse) to play the
# bell's sound through.
probe_x_run terminology 1200 terminology -W --no-wizard=true -G=false -g 80x24 -f "DejaVu Sans Mono/12" \
    -e sh "$dir/start.sh"
