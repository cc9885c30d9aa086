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

# Everything the run uses is nobody's: the temp dir, a copy of the probe (the
# build tree may be closed to nobody), a runtime dir of its own for the
# compositor's socket.
cp "$probe" "$dir/cellprobe"
sed "s|'$probe'|'$dir/cellprobe'|" "$dir/run.sh" >"$dir/run.tmp" && mv "$dir/run.tmp" "$dir/run.sh"
mkdir -m 700 "$dir/runtime"
cat >"$dir/foot.ini" <<END_OF_FOOT
[main]
font=$font:size=10
END_OF_FOOT
# A floating window keeps the size that foot asks for; sway ends when foot
# does.
cat >"$dir/sway.conf" <<END_OF_SWAY
xwayland disable
for_window [app_id="foot"] floating enable
exec foot -c '$dir/foot.ini' --window-size-chars=80x24 sh '$dir/run.sh'; swaymsg exit
END_OF_SWAY
chown -R nobody:nogroup "$dir"
for f in ${probe_sequences:-}; do
    if ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$f"; then
        echo "nobody cannot read $f"
        exit 1
    fi
done

unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK
export XDG_RUNTIME_DIR="$dir/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman
setpriv --reuid=nobody --regid=nogroup --clear-groups \
    sway -c "$dir/sway.conf" </dev/null >"$dir/sway.log" 2>&1 &
term_pid=$!

probe_wait 1200 || { grep -i error "$dir/sway.log"; exit 1; }
probe_check foot
