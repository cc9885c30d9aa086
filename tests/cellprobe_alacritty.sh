#!/bin/sh
# Runs cellprobe in alacritty on an X server of its own (Xvfb, drawn by
# Mesa's software OpenGL) and compares the width report with the one kept for
# alacritty.  Usage:
#   cellprobe_alacritty.sh path/to/cellprobe data/terminals/alacritty-0.11.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless alacritty Xvfb
probe_setup "$@"
probe_xvfb

mkdir -p "$HOME/.config/alacritty"
cat >"$HOME/.config/alacritty/alacritty.yml" <<END
window:
  dimensions:
    columns: 80
    lines: 24
font:
  normal:
    family: DejaVu Sans Mono
  size: 12
END
export LIBGL_ALWAYS_SOFTWARE=1
probe_x_run alacritty 1200 alacritty --config-file "$HOME/.config/alacritty/alacritty.yml" \
    -e sh "$dir/start.sh"
