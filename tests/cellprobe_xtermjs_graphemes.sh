#!/bin/sh
# Runs cellprobe in xterm.js with the graphemes width provider: see
# cellprobe_xtermjs.sh.  Usage:
#   cellprobe_xtermjs_graphemes.sh path/to/cellprobe data/terminals/xtermjs-graphemes-6.0.0.txt [new-report]
xtermjs_provider=graphemes
export xtermjs_provider
exec sh "$(dirname "$0")/cellprobe_xtermjs.sh" "$@"
