#!/bin/sh
# Runs cellprobe in zutty on an X server of its own (Xvfb; zutty draws with
# OpenGL ES compute shaders, here Mesa's software renderer) and compares the
# width report with the one kept for zutty.  Usage:
#   cellprobe_zutty.sh path/to/cellprobe data/terminals/zutty-0.14.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless zutty Xvfb
probe_setup "$@"
probe_xvfb

# zutty opens its fonts by file name, without fontconfig: 9x18 and 18x18ja of
# xfonts-base (its defaults), named here.  Its other settings come from X
# resources only, and the X server of probe_xvfb has none.
export LIBGL_ALWAYS_SOFTWARE=1
probe_x_run zutty 1200 zutty -geometry 80x24 -fontpath /usr/share/fonts/X11/misc -font 9x18 \
    -dwfont 18x18ja -fontsize 18 -e sh "$dir/start.sh"
