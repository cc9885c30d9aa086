#!/bin/sh
# Runs cellprobe in GNOME Terminal (built on VTE, as sakura is) on an X server
# of its own and compares the width report with the one kept for the VTE it
# loads.  Usage:
#   cellprobe_gnome_terminal.sh path/to/cellprobe data/terminals/vte-0.70.6.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless gnome-terminal dbus-run-session Xvfb
probe_setup "$@"
probe_xvfb

# The terminals are drawn by gnome-terminal-server, which the gnome-terminal
# command asks for over the D-Bus session bus: a bus of our own
# (dbus-run-session), on which the bus starts the server as it starts any
# service (/usr/share/dbus-1/services/org.gnome.Terminal.service), with the
# environment of this script.  --wait: the command ends when the terminal's
# child does, and the bus with it.  The settings are in GSettings: GLib's key
# file back end reads them from a file of our own (no dconf), the schemas'
# defaults for the keys left out; the profile is the built-in default one.
mkdir -p "$HOME/.config/glib-2.0/settings"
cat >"$HOME/.config/glib-2.0/settings/keyfile" <<END
[org/gnome/terminal/legacy]
default-show-menubar=false
confirm-close=false

[org/gnome/terminal/legacy/profiles:/:b1dcc9dd-5262-4d8d-a863-c897e6d979b9]
use-system-font=false
font='DejaVu Sans Mono 12'
default-size-columns=80
default-size-rows=24
scrollbar-policy='never'
scrollback-lines=1000
audible-bell=false
END
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
probe_x_run gnome-terminal 1200 dbus-run-session -- gnome-terminal --wait -- sh "$dir/start.sh"
