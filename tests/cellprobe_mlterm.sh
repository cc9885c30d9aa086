#!/bin/sh
# Runs cellprobe in mlterm on an X server of its own (Xvfb) and compares the
# width report with the one kept for mlterm.  Usage:
#   cellprobe_mlterm.sh path/to/cellprobe data/terminals/mlterm-3.9.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless mlterm Xvfb
probe_setup "$@"
probe_xvfb

# mlterm always reads Debian's files in /etc/mlterm, then ~/.mlterm: the
# fonts of the UTF-8 mode (one cell and two cells) are named here, the other
# settings that bear on widths are given on the command line with the values
# they have by default.
mkdir -p "$HOME/.mlterm"
cat >"$HOME/.mlterm/aafont" <<END
DEFAULT = DejaVu Sans Mono
ISO10646_UCS4_1 = DejaVu Sans Mono
ISO10646_UCS4_1_BIWIDTH = Noto Sans Mono CJK JP
END
probe_x_run mlterm 1200 mlterm --type=xft --geometry=80x24 --fontsize=15 --ac=1 --multicol=true \
    --sb=false -e sh "$dir/start.sh"
