#!/bin/sh
# Runs cellprobe in cool-retro-term (Konsole's terminal engine as the QML
# module QMLTermWidget, drawn with OpenGL shaders, here by Mesa's software
# renderer) on an X server of its own and compares the width report with the
# one kept for it.  Usage:
#   cellprobe_cool_retro_term.sh path/to/cellprobe data/terminals/cool-retro-term-1.2.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless cool-retro-term xdotool Xvfb
probe_setup "$@"
probe_xvfb

# --default-settings: the built-in profile (amber, the Terminus font that is
# built into the program, its effects), nothing read from or written to its
# settings database.  It has no setting for a size in cells and no geometry
# option: it opens at 1024x768 pixels (70x23 cells), and xdotool resizes the
# window once it is shown to 1163x790, 80x24 cells of that font at its
# default scaling (1158..1169 wide give 80 columns, 777..805 high 24 rows).
# There is no window manager, so the size is the one asked for.  The waits of
# start.sh (up to 30 s for 24 80) cover the resize.  xdotool waits for the
# window as long as the X server lives: it ends with it when a run fails.
# Xvfb has no GPU: Mesa draws with llvmpipe.
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
xdotool search --sync --onlyvisible --class cool-retro-term windowsize %1 1163 790 \
    </dev/null >"$dir/xdotool.log" 2>&1 &
resize_pid=$!
probe_x_run cool-retro-term 1200 cool-retro-term --default-settings -e sh "$dir/start.sh"
status=$?
[ $status = 0 ] || cat "$dir/xdotool.log"
probe_end_pid "$resize_pid"
exit $status
