#!/bin/sh
# Runs cellprobe in the terminal of Vim (:terminal), Vim hosted by a tmux of
# its own, and compares the width report with the one kept for it.  Vim's
# terminal emulator answers the requests.  Usage:
#   cellprobe_vim.sh path/to/cellprobe data/terminals/vim-9.0.1378.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless vim tmux

# Vim's terminal writes at most 200 bytes of replies each time it reads the
# probe's output and keeps the rest until the probe writes again; cellprobe
# finds that out and makes its batches smaller by itself.
probe_setup "$@"

probe_cleanup_hook() { probe_host_end; }

# -u NONE -U NONE: no vimrc, gvimrc or defaults.vim; -N: not vi-compatible;
# -i NONE: no viminfo; -n: no swap file.  ++curwin: the terminal takes the
# only window, which is tmux's 25 rows less the command line: 80x24.
probe_host 80 25 "exec vim -u NONE -U NONE -N -i NONE -n -c 'terminal ++curwin sh $dir/run.sh' 2>'$dir/vim.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/vim.log"; exit 1; }
probe_check vim
