#!/bin/sh
# Runs cellprobe in kitty on an X server of its own (Xvfb, drawn by Mesa's
# software OpenGL) and compares the width report with the one kept for kitty.
# Usage:
#   cellprobe_kitty.sh path/to/cellprobe data/terminals/kitty-0.26.5.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless kitty Xvfb
probe_setup "$@"
probe_xvfb

mkdir -p "$HOME/.config/kitty"
cat >"$HOME/.config/kitty/kitty.conf" <<END
font_family DejaVu Sans Mono
bold_font auto
font_size 12
remember_window_size no
initial_window_width 80c
initial_window_height 24c
window_padding_width 0
enable_audio_bell no
update_check_interval 0
END
export LIBGL_ALWAYS_SOFTWARE=1
probe_x_run kitty 1200 kitty --config "$HOME/.config/kitty/kitty.conf" sh "$dir/start.sh"
