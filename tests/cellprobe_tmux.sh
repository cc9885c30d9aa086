#!/bin/sh
# Runs cellprobe over the whole range in a real terminal, tmux, and checks the
# exit status, that the terminal's settings come back unchanged, and widths
# that tmux is known to draw.  Usage: cellprobe_tmux.sh path/to/cellprobe
set -u
probe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed"
    exit 77
fi
dir=$(mktemp -d)
sock=$dir/tmux.sock
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT

cat >"$dir/run.sh" <<END_OF_RUN
stty -g >'$dir/before'
start=\$(date +%s.%N)
'$probe' 2>'$dir/widths.txt'
echo \$? >'$dir/status.tmp'
end=\$(date +%s.%N)
stty -g >'$dir/after'
echo "\$start \$end" >'$dir/times'
mv '$dir/status.tmp' '$dir/status'
END_OF_RUN

export LC_ALL=C.UTF-8
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm
# -u: the terminal draws UTF-8; -f /dev/null: none of the user's settings.
tmux -u -S "$sock" -f /dev/null new-session -d -x 80 -y 25 "sh '$dir/run.sh'; sleep 5"

waited=0
while [ ! -f "$dir/status" ]; do
    if [ $waited -ge 1700 ]; then
        echo "no end after $waited s"
        exit 1
    fi
    sleep 1
    waited=$((waited + 1))
done

fail=0
status=$(cat "$dir/status")
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
cmp -s "$dir/before" "$dir/after" || {
    echo "settings changed: $(cat "$dir/before") -> $(cat "$dir/after")"
    fail=1
}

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

echo "width report: $(wc -l <"$dir/widths.txt") runs; first lines:"
head -5 "$dir/widths.txt"
awk '{ printf "tmux run: %.1f s, %.0f exchanges/s\n", $2 - $1, 1114111 / ($2 - $1) }' "$dir/times"
exit $fail
