#!/bin/sh
# Runs cellprobe in xterm.js with the unicode11 width provider: see
# cellprobe_xtermjs.sh.  Usage:
#   cellprobe_xtermjs_unicode11.sh path/to/cellprobe data/terminals/xtermjs-unicode11-6.0.0.txt [new-report]
xtermjs_provider=unicode11
export xtermjs_provider
exec sh "$(dirname "$0")/cellprobe_xtermjs.sh" "$@"
