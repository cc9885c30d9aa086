#!/bin/sh
# Runs cellprobe in Tilix (D and GTK, built on VTE, as sakura is) on an X
# server of its own and compares the width report with the one kept for the
# VTE it loads.  Usage:
#   cellprobe_tilix.sh path/to/cellprobe data/terminals/vte-0.70.6.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless tilix Xvfb
probe_setup "$@"
probe_xvfb

# Tilix keeps its settings in GSettings: GLib's key file back end reads them
# from a file of our own (no dconf, no D-Bus), the schemas' defaults for the
# keys left out.  The profile is Tilix's built-in default one.
# --new-process: a process of its own, not a window of a running one.
mkdir -p "$HOME/.config/glib-2.0/settings"
cat >"$HOME/.config/glib-2.0/settings/keyfile" <<END
[com/gexperts/Tilix]
terminal-title-style='none'
warn-vte-config-issue=false
prompt-on-close=false

[com/gexperts/Tilix/profiles/2b7c4080-0ddd-46c5-8f23-563fd3ba789d]
use-system-font=false
font='DejaVu Sans Mono 12'
default-size-columns=80
default-size-rows=24
show-scrollbar=false
scrollback-lines=1000
terminal-bell='none'
END
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
probe_x_run tilix 1200 tilix --new-process --geometry=80x24 -e "sh $dir/start.sh"
