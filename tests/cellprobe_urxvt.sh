#!/bin/sh
# Runs cellprobe in rxvt-unicode (urxvt) on an X server of its own (Xvfb) and
# compares the width report with the one kept for rxvt-unicode.  Usage:
#   cellprobe_urxvt.sh path/to/cellprobe data/terminals/rxvt-unicode-9.30.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless urxvt Xvfb
probe_setup "$@"
probe_xvfb

# Every font named, the fallbacks too, in the order urxvt tries them; no perl
# extension (they see the input and the output), no scroll bar.  HOME has no
# .Xdefaults and the X server no resources, so the options below and the
# program's defaults are the whole configuration.
urxvt_fonts="xft:DejaVu Sans Mono:pixelsize=15,xft:DejaVu Sans:pixelsize=15,xft:Noto Sans Mono CJK JP:pixelsize=15"
probe_x_run urxvt 1200 urxvt -geometry 80x24 -fn "$urxvt_fonts" -xrm 'URxvt.perl-ext-common:' \
    -pe '' +sb -sl 1000 -e sh "$dir/start.sh"
