#!/bin/sh
# Runs cellprobe in pyte (the Python terminal library) on a pseudo-terminal of
# tests/pyte/bridge.py and compares the width report with the one kept for
# it.  pyte's Screen answers the requests.  Skipped unless a python3 that has
# pyte is there (Debian: python3-pyte).  Usage:
#   cellprobe_pyte.sh path/to/cellprobe data/terminals/pyte-0.8.0.txt [new-report]
set -u
. "$(dirname "$0")/cellprobe_common.sh"
bridge=$(cd "$(dirname "$0")/pyte" && pwd)/bridge.py
# The first python3 on PATH may be another one than the system's (pyenv).
python=
for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null 2>&1 && "$p" -c 'import pyte' 2>/dev/null; then
        python=$p
        break
    fi
done
if [ -z "$python" ]; then
    echo "no python3 with pyte (python3-pyte): skipped"
    exit 77
fi
probe_setup "$@"

probe_cleanup_hook() { probe_end_pid "$term_pid"; }
"$python" "$bridge" 80 24 sh "$dir/run.sh" </dev/null >"$dir/bridge.log" 2>&1 &
term_pid=$!
probe_wait 1200 || { cat "$dir/bridge.log"; exit 1; }
head -1 "$dir/bridge.log"
probe_check pyte
