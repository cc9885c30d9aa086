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

# --default-settings: the built-in profile (amber, its effects and its
# font, Terminus, whose file Debian's package leaves out, so that Qt takes a
# face of our fontconfig list instead), nothing read from or written to its
# settings database.  It has no setting for a size in cells and no geometry
# option: it opens at 1024x768 pixels (70x23 cells), and xdotool resizes the
# window, once it is shown, to 1163x790, 80x24 cells (1158..1169 wide give
# 80 columns, 777..805 high 24 rows).  There is no window manager, so the
# size is the one asked for; the window sets its own size as it starts,
# perhaps after xdotool has found it, so the size is asked for again for up
# to 30 s until three looks in a row find it.  The waits of start.sh (up to
# 30 s for 24 80) cover that.  xdotool waits for the window as long as the X
# server lives, and ends with it when a run fails before.  Xvfb has no GPU:
# Mesa draws the shaders in software (llvmpipe).
cat >"$dir/resize.sh" <<'END'
w=$(xdotool search --sync --onlyvisible --class cool-retro-term | head -n 1)
[ -n "$w" ] || exit 1
ok=0
n=0
while [ $ok -lt 3 ] && [ $n -lt 60 ]; do
    g=$(xdotool getwindowgeometry "$w" 2>&1) || { echo "$g"; exit 1; }
    case $g in
    *"Geometry: 1163x790") ok=$((ok + 1)) ;;
    *) ok=0; xdotool windowsize "$w" 1163 790 ;;
    esac
    sleep 0.5
    n=$((n + 1))
done
echo "window $w, $n looks:"
echo "$g"
END
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
sh "$dir/resize.sh" </dev/null >"$dir/xdotool.log" 2>&1 &
resize_pid=$!
probe_x_run cool-retro-term 1200 cool-retro-term --default-settings -e sh "$dir/start.sh"
status=$?
[ $status = 0 ] || cat "$dir/xdotool.log"
probe_end_pid "$resize_pid"
exit $status
