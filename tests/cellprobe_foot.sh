#!/bin/sh
# Runs cellprobe in foot, a Wayland terminal, on sway's headless back end
# (no screen, no input devices, drawn in memory) and compares the width
# report with the one kept for foot.  sway will not run as root, so sway,
# foot and the probe run as nobody.  Usage:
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

probe_cleanup_hook() { probe_end_pid "$term_pid"; }

# Everything the run uses is nobody's: the temp dir, copies of the probe, of
# the sequence files and of the probes of --identify (the build and source
# trees may be closed to nobody, as they are in a clone under root's home), a
# runtime dir of its own for the compositor's socket; and the run starts
# there, since foot starts its shell in the folder it was started in and
# fails when nobody cannot enter it.
cp "$probe" "$dir/cellprobe"
sed "s|'$probe'|'$dir/cellprobe'|" "$dir/run.sh" >"$dir/run.tmp" && mv "$dir/run.tmp" "$dir/run.sh"
if [ -n "${probe_sequences:-}" ]; then
    mkdir "$dir/sequences"
    copies=
    n=0
    for f in $probe_sequences; do
        n=$((n + 1))
        cp "$f" "$dir/sequences/$n.txt" || exit 1
        copies="$copies $dir/sequences/$n.txt"
    done
    sed "s|for f in $probe_sequences; do|for f in$copies; do|" "$dir/run.sh" >"$dir/run.tmp" && mv "$dir/run.tmp" "$dir/run.sh"
    grep -q "for f in$copies; do" "$dir/run.sh" || { echo "run.sh not made to read the copies of the sequence files"; exit 1; }
fi
# The probes of --identify too.
probes_file=$(printf '%s\n' "${probe_args:-}" | sed -n 's/.*--identify \([^ ]*\).*/\1/p')
if [ -n "$probes_file" ]; then
    cp "$probes_file" "$dir/identify.txt" || exit 1
    sed "s|--identify $probes_file|--identify $dir/identify.txt|" "$dir/run.sh" >"$dir/run.tmp" && mv "$dir/run.tmp" "$dir/run.sh"
    grep -q -- "--identify $dir/identify.txt" "$dir/run.sh" || { echo "run.sh not made to read the copy of the probes"; exit 1; }
fi
mkdir -m 700 "$dir/runtime"
cat >"$dir/foot.ini" <<END_OF_FOOT
[main]
font=$font:size=10
END_OF_FOOT
# A floating window keeps the size that foot asks for; sway ends when foot
# does (so that a foot that cannot start its shell ends the test at once).
# The command is one shell command: sway's own ';' would end the exec.
cat >"$dir/sway.conf" <<END_OF_SWAY
xwayland disable
for_window [app_id="foot"] floating enable
exec "foot -c '$dir/foot.ini' --window-size-chars=80x24 sh '$dir/run.sh'; swaymsg exit"
END_OF_SWAY
chown -R nobody:nogroup "$dir"
# Whatever keeps nobody from the run's files (a temporary folder that others
# cannot enter, say) is said, and the test skipped, before anything starts.
if ! setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c \
    "cd '$dir' && test -r run.sh && test -x cellprobe && test -w . ${probe_sequences:+&& test -r sequences/1.txt} ${probes_file:+&& test -r identify.txt}"; then
    echo "nobody cannot enter $dir or read the run's files there (foot and sway run as nobody): skipped"
    exit 77
fi

unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK
export XDG_RUNTIME_DIR="$dir/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman
(cd "$dir" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    sway -c "$dir/sway.conf" </dev/null >"$dir/sway.log" 2>&1) &
term_pid=$!

# On failure, the compositor's and the terminal's own error lines.
probe_wait 1200 || {
    echo "the error lines of sway and foot ($dir/sway.log):"
    grep -E ' err: |\[ERROR\]|error' "$dir/sway.log" | tail -n 40
    exit 1
}
probe_check foot
