#!/bin/sh
# Runs cellprobe in xterm.js (@xterm/headless, the engine of VS Code's
# terminal, without a screen) on a pseudo-terminal of tests/xtermjs/bridge.js
# and compares the width report with the one kept for it.  The width provider
# is xterm.js's own; cellprobe_xtermjs_unicode11.sh and
# cellprobe_xtermjs_graphemes.sh set xtermjs_provider to another before they
# run this.  Skipped unless node and the bridge's packages (npm ci in
# tests/xtermjs) are there.  Usage:
#   cellprobe_xtermjs.sh path/to/cellprobe data/terminals/xtermjs-6.0.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
probe_skip_unless node
bridge_dir=$(cd "$(dirname "$0")/xtermjs" && pwd)
if [ ! -d "$bridge_dir/node_modules/@xterm/headless" ]; then
    echo "no $bridge_dir/node_modules (npm ci there installs them): skipped"
    exit 77
fi
probe_setup "$@"

provider=${xtermjs_provider:-default}
probe_cleanup_hook() { probe_end_pid "$term_pid"; }
node "$bridge_dir/bridge.js" "$provider" 80 24 sh "$dir/run.sh" </dev/null >"$dir/bridge.log" 2>&1 &
term_pid=$!
probe_wait 1200 || { cat "$dir/bridge.log"; exit 1; }
head -1 "$dir/bridge.log"
probe_check "xterm.js ($provider)"
