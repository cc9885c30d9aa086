#!/bin/sh
# Runs cellprobe in the terminal of Neovim (:terminal), Neovim hosted by a
# tmux of its own, and compares the width report with the one kept for it.
# Neovim's terminal emulator answers the requests.  Usage:
#   cellprobe_nvim.sh path/to/cellprobe data/terminals/nvim-0.7.2.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless nvim tmux
probe_setup "$@"

probe_cleanup_hook() { probe_host_end; }

# -u NONE: no init file and no plugins; -i NONE: no shada file; -n: no swap
# file.  The terminal window is tmux's 26 rows less the status line and the
# command line: 80x24.
probe_host 80 26 "exec nvim -u NONE -i NONE -n -c 'terminal sh $dir/run.sh' 2>'$dir/nvim.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/nvim.log"; exit 1; }
probe_check nvim
