#!/bin/sh
# Runs cellprobe in emacs-libvterm (M-x vterm: libvterm in an Emacs module),
# Emacs hosted by a tmux of its own, and compares the width report with the
# one kept for it.  libvterm answers the requests.  Usage:
#   cellprobe_emacs_vterm.sh path/to/cellprobe data/terminals/emacs-vterm-0.0.2.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless emacs tmux
vterm_lisp=/usr/share/emacs/site-lisp/elpa/vterm-0.0.2
if [ ! -r "$vterm_lisp/vterm.el" ]; then
    echo "no $vterm_lisp (elpa-vterm): skipped"
    exit 77
fi
# Without its module vterm offers to build one and waits for an answer.
module_dir=$(sed -n 's/.*(add-to-list .load-path "\([^"]*\)").*/\1/p' "$vterm_lisp/vterm-load-path.el" 2>/dev/null)
if [ ! -r "$module_dir/vterm-module.so" ]; then
    echo "no vterm-module.so in '$module_dir' (emacs-libvterm): skipped"
    exit 77
fi
probe_setup "$@"

probe_cleanup_hook() { probe_host_end; }

# vterm sets the size a moment after the shell has started; a loaded machine
# may take longer: start.sh waits up to 30 s.
probe_sized_start 0

# -Q: no init file, site file or package; vterm's own directory and the one of
# its module (vterm-load-path) by hand; no menu bar.  The terminal takes the
# window, which is tmux's 26 rows less the mode line and the echo area: 80x24.
probe_host 80 26 "exec emacs -nw -Q -L $vterm_lisp --eval '(progn (load \"vterm-load-path\") (require (quote vterm)) (menu-bar-mode -1) (let ((vterm-shell \"sh $dir/start.sh\")) (vterm)))' 2>'$dir/emacs.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/emacs.log"; exit 1; }
probe_check_sized emacs-vterm
