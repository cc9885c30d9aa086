#!/bin/sh
# Runs cellprobe in foot, a Wayland terminal, on sway's headless back end
# (no screen, no input devices, drawn in memory) and compares the width
# report with the one kept for foot.  sway will not run as root, so sway,
# foot and the probe run as nobody (probe_sway of cellprobe_common.sh).
# Usage:
#   cellprobe_foot.sh path/to/cellprobe data/terminals/foot-1.13.1.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless foot sway swaymsg setpriv fc-match
font="DejaVu Sans Mono"
if [ "$(fc-match -f '%{family}' "$font")" != "$font" ]; then
    echo "no font $font (fonts-dejavu-core): skipped"
    exit 77
fi
probe_setup "$@"

cat >"$dir/foot.ini" <<END_OF_FOOT
[main]
font=$font:size=10
END_OF_FOOT
# A floating window keeps the size that foot asks for.
probe_sway foot foot 1200 "foot -c '$dir/foot.ini' --window-size-chars=80x24 sh '$dir/start.sh'"
