#!/bin/sh
# Runs cellprobe over the whole range in a real terminal, tmux, and checks the
# exit status, that the terminal's settings come back unchanged, that the
# width report is the one kept for tmux, and widths that tmux is known to
# draw.  Usage:
#   cellprobe_tmux.sh path/to/cellprobe data/terminals/tmux-3.3a.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless tmux
probe_setup "$@"

sock=$dir/tmux.sock
probe_cleanup_hook() { tmux -S "$sock" kill-server 2>/dev/null; }

export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm
# -u: the terminal draws UTF-8; -f /dev/null: none of the user's settings.
tmux -u -S "$sock" -f /dev/null new-session -d -x 80 -y 25 "sh '$dir/run.sh'; sleep 5"

probe_wait 1700 || exit 1
probe_check tmux
fail=$?

# The width that the report gives a code point: "" when it is not listed.
width_of() {
    want=$(($1))
    while read -r range w; do
        lo=$((0x${range%%..*}))
        hi=$((0x${range##*..}))
        if [ "$want" -ge "$lo" ] && [ "$want" -le "$hi" ]; then
            echo "$w"
            return
        fi
    done <"$dir/widths.txt"
}

expect() {
    { [ "$kept" = - ] || [ -n "${probe_sequences:-}" ]; } && return
    got=$(width_of "$1")
    if [ "$got" != "$2" ]; then
        echo "U+$1: width '$got', expected '$2'"
        fail=1
    fi
}
expect 0x4e00 2
expect 0x3000 2
expect 0xac00 2
expect 0x301 0
expect 0x41 ""
expect 0xe9 ""
exit $fail
