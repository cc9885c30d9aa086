#!/bin/sh
# Runs cellprobe in the terminal of Emacs's term.el (M-x term), Emacs hosted
# by a tmux of its own, and compares the width report with the one kept for
# it.  term.el answers the position requests itself (a status request too,
# with a position report, and ESC [ c not at all: cellprobe asks one request
# at a time, about 300 a second, so the test covers 1..1ffff).  Usage:
#   cellprobe_emacs_term.sh path/to/cellprobe data/terminals/emacs-term-28.2.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless emacs tmux
probe_setup "$@"

probe_cleanup_hook() { probe_host_end; }

# term runs a program without arguments: this one notes the size and runs the
# probe's shell.
cat >"$dir/start.sh" <<END_OF_START
#!/bin/sh
stty size >'$dir/size'
exec sh '$dir/run.sh'
END_OF_START
chmod +x "$dir/start.sh"

# -Q: no init file, site file or package; no menu bar.  The terminal takes the
# window, which is tmux's 27 rows less the mode line and the echo area, less
# one row and one column that term.el keeps free: 80x24.
probe_host 81 27 "exec emacs -nw -Q --eval '(progn (menu-bar-mode -1) (term \"$dir/start.sh\"))' 2>'$dir/emacs.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/emacs.log"; exit 1; }
probe_check_sized emacs-term
