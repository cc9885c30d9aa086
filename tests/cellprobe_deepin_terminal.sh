#!/bin/sh
# Runs cellprobe in Deepin Terminal (on terminalwidget5, Deepin's own copy of
# qtermwidget, which began as a copy of Konsole's engine) on an X server of
# its own and compares the width report with the one kept for it.  Usage:
#   cellprobe_deepin_terminal.sh path/to/cellprobe data/terminals/deepin-terminal-5.9.40.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless deepin-terminal dbus-daemon Xvfb
probe_setup "$@"
probe_xvfb

# Its settings (DTK's settings file) with the font; its defaults for the
# rest.  It has no setting for a size in cells: the window's size in pixels,
# which it keeps between runs, 806x564 makes the terminal 80x24 in DejaVu
# Sans Mono 12 (804..810 wide give 80 columns, 556..572 high 24 rows; the
# window is drawn 4 pixels wider and 18 higher than the size kept).  It
# needs a D-Bus session bus (without one it asks to be started over it and
# ends): a bus of our own, a dbus-daemon that the script below starts and
# ends, also when it is ended itself (dbus-run-session, ended by a signal,
# would leave its bus behind).
mkdir -p "$HOME/.config/deepin/deepin-terminal"
cat >"$HOME/.config/deepin/deepin-terminal/config.conf" <<END
[basic.interface.font]
value=DejaVu Sans Mono

[basic.interface.font_size]
value=12
END
cat >"$HOME/.config/deepin/deepin-terminal/wininfo-config.conf" <<END
[General]
window_width=806
window_height=564
END
# Now and then deepin-terminal fails at once with "qt.qpa.xcb: could not
# connect to display :N" and a segmentation fault, on an X server that is
# running and that xdpyinfo and a later start reach: one start in 10 to 100
# here, and on two cores shared with another X terminal's test several starts
# in a row (five, over 10 s, beside cool-retro-term).  So the terminal is
# started again, after a pause that grows by a second each time, at most
# eight times in all (28 s of pauses), when it ended that way before its
# child began (before start.sh wrote the size); every start's output is in
# the log that a failing run shows.
cat >"$dir/deepin.sh" <<END
dbus-daemon --session --nofork --print-address=3 3>'$dir/bus' </dev/null &
bus=\$!
child=
trap 'kill \$child \$bus 2>/dev/null; exit 1' TERM
trap 'kill \$bus 2>/dev/null' EXIT
i=0
while [ ! -s '$dir/bus' ]; do
    if [ \$i -ge 300 ] || ! kill -0 \$bus 2>/dev/null; then
        echo "dbus-daemon did not start"
        exit 1
    fi
    sleep 0.1
    i=\$((i + 1))
done
export DBUS_SESSION_BUS_ADDRESS="\$(cat '$dir/bus')"
n=1
while :; do
    deepin-terminal -e sh '$dir/start.sh' </dev/null &
    child=\$!
    wait \$child
    st=\$?
    if [ -f '$dir/size' ] || [ \$n -ge 8 ] ||
        [ "\$(grep -c 'could not connect to display' '$dir/deepin-terminal.log')" != \$n ]; then
        exit \$st
    fi
    echo "deepin-terminal did not reach the X server (start \$n of 8): started again after \$n s"
    sleep \$n
    n=\$((n + 1))
done
END
export QT_QPA_PLATFORM=xcb
probe_x_run deepin-terminal 1200 sh "$dir/deepin.sh"
