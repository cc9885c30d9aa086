#!/bin/sh
# Runs cellprobe under mosh over loopback and compares the width report with
# the one kept for mosh.  mosh-server runs the probe on a terminal emulator
# of its own, which answers the requests; mosh-client, hosted by a tmux of
# its own, only shows the server's screen.  No ssh: the server is started
# here and the client given its port and key.  Usage:
#   cellprobe_mosh.sh path/to/cellprobe data/terminals/mosh-1.4.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless mosh-server mosh-client tmux
# mosh-server starts the probe in the home directory: sequence files by their
# full names.
full=
for f in ${probe_sequences:-}; do
    case $f in
    /*) full="$full $f" ;;
    *) full="$full $PWD/$f" ;;
    esac
done
probe_sequences=${full# }
probe_setup "$@"

server_pid=
probe_cleanup_hook() {
    probe_host_end
    probe_end_pid "$server_pid"
}

# The server prints its port and key, starts the probe once a client has
# connected (at the client's size) and goes to the background; it ends when
# the probe's shell does.
mosh-server new -i 127.0.0.1 -- sh "$dir/run.sh" >"$dir/mosh.conn" 2>"$dir/mosh.log" </dev/null
port=$(awk '$1 == "MOSH" && $2 == "CONNECT" { print $3 }' "$dir/mosh.conn")
key=$(awk '$1 == "MOSH" && $2 == "CONNECT" { print $4 }' "$dir/mosh.conn")
server_pid=$(sed -n 's/.*detached, pid = \([0-9]*\).*/\1/p' "$dir/mosh.log")
if [ -z "$port" ] || [ -z "$key" ]; then
    echo "mosh-server did not start:"
    cat "$dir/mosh.conn" "$dir/mosh.log"
    exit 1
fi

probe_host 80 24 "MOSH_KEY=$key exec mosh-client 127.0.0.1 $port 2>'$dir/client.log'"

probe_wait 1200 || { probe_host_show; cat "$dir/client.log"; exit 1; }
probe_check mosh
