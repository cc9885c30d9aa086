# Shared steps of the scripts that run cellprobe over the whole range in a real
# terminal and compare its width report with the one kept in data/terminals.
# Sourced by cellprobe_tmux.sh, cellprobe_screen.sh and cellprobe_xterm.sh,
# which call them as
#
#   probe_setup "$@"        PROBE KEPT [OUT]: temp dir, run script, locale
#   probe_xvfb              (X terminals) an X server of its own, DISPLAY set
#   ...start the terminal on "sh $dir/run.sh", note its pid in term_pid...
#   probe_wait LIMIT        waits at most LIMIT s for the run to end
#   probe_check NAME        status, terminal settings, report against KEPT
#
# The caller sets its own cleanup in probe_cleanup_hook; it runs on every exit,
# also when the script is interrupted.  Exit status 77 means the terminal is
# not installed (the test is skipped), 1 a failure, 0 a report equal to KEPT.
# With OUT the new report is also copied there (how the kept ones were made).
# KEPT "-" compares with nothing (for timing runs).
# The caller may set probe_args before probe_setup: the arguments cellprobe
# is run with (none by default); and probe_sequences, a list of sequence
# files: then cellprobe runs once per file with --sequences, and the report
# compared with KEPT is theirs, one after the other.

probe_skip_unless() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is not installed: skipped"
            exit 77
        fi
    done
}

# Ends a process that the script started, by its pid, and waits a bounded
# time for it to go.
probe_end_pid() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || return 0
    n=0
    while kill -0 "$1" 2>/dev/null && [ $n -lt 20 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

probe_cleanup_hook() { :; }

xvfb_pid=
probe_cleanup() {
    probe_cleanup_hook
    probe_end_pid "$xvfb_pid"
    [ -n "${dir:-}" ] && rm -rf "$dir"
}

probe_setup() {
    if [ $# -lt 2 ] || [ $# -gt 3 ]; then
        echo "usage: $0 path/to/cellprobe kept-report [new-report]"
        exit 1
    fi
    probe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    kept=$2
    out=${3:-}
    if [ ! -x "$probe" ] || { [ "$kept" != - ] && [ ! -r "$kept" ]; }; then
        echo "no program $1 or no report $2"
        exit 1
    fi
    term_pid=
    dir=$(mktemp -d) || exit 1
    trap probe_cleanup EXIT
    trap 'exit 1' HUP INT PIPE TERM

    # The shell in the terminal writes the settings before and after, the
    # status and the times; the status file appears last, in one step.
    cat >"$dir/run.sh" <<END_OF_RUN
stty -g >'$dir/before'
start=\$(date +%s.%N)
if [ -z '${probe_sequences:-}' ]; then
    '$probe' ${probe_args:-} 2>'$dir/widths.txt'
    echo \$? >'$dir/status.tmp'
else
    : >'$dir/widths.txt'
    for f in ${probe_sequences:-}; do
        '$probe' ${probe_args:-} --sequences "\$f" 2>>'$dir/widths.txt'
        st=\$?
        echo \$st >'$dir/status.tmp'
        [ \$st = 0 ] || break
    done
fi
end=\$(date +%s.%N)
stty -g >'$dir/after'
echo "\$start \$end" >'$dir/times'
mv '$dir/status.tmp' '$dir/status'
END_OF_RUN

    # Nothing of the user's or the machine's settings: a locale that every
    # system has, a home of our own.
    unset LANG LANGUAGE LC_CTYPE
    export LC_ALL=C.UTF-8
    mkdir -m 700 "$dir/home"
    export HOME="$dir/home"
}

# Starts an X server of its own (Xvfb, which picks a free display number and
# writes it when it is ready) and points DISPLAY at it; no X resources but the
# programs' own.  The server is ended on exit.
probe_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
        </dev/null >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    n=0
    while [ ! -s "$dir/display" ]; do
        if [ $n -ge 300 ] || ! probe_alive "$xvfb_pid"; then
            echo "Xvfb did not start:"
            cat "$dir/xvfb.log"
            exit 1
        fi
        sleep 0.1
        n=$((n + 1))
    done
    export DISPLAY=:$(cat "$dir/display")
    unset XENVIRONMENT XAPPLRESDIR XUSERFILESEARCHPATH
}

# True while process $1 runs (a child that ended but was not waited for yet
# counts as gone).
probe_alive() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Waits until the run has written its status, the terminal has gone, or
# LIMIT seconds have passed.
probe_wait() {
    waited=0
    while [ ! -f "$dir/status" ]; do
        if [ -n "$term_pid" ] && ! probe_alive "$term_pid"; then
            echo "the terminal ended before the run did"
            return 1
        fi
        if [ "$waited" -ge "$1" ]; then
            echo "no end after $waited s"
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    return 0
}

probe_check() {
    fail=0
    status=$(cat "$dir/status")
    [ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
    cmp -s "$dir/before" "$dir/after" || {
        echo "settings changed: $(cat "$dir/before") -> $(cat "$dir/after")"
        fail=1
    }
    [ -n "$out" ] && cp "$dir/widths.txt" "$out"
    if [ "$kept" != - ] && ! cmp -s "$kept" "$dir/widths.txt"; then
        echo "the width report differs from $kept (< kept, > new):"
        diff "$kept" "$dir/widths.txt" | head -40
        fail=1
    fi
    if [ -n "${probe_sequences:-}" ]; then
        echo "sequence report: $(wc -l <"$dir/widths.txt") sequences, $(grep -c -- ' -2$' "$dir/widths.txt") without answer"
    else
        echo "width report: $(wc -l <"$dir/widths.txt") runs, $(grep -c -- ' -2$' "$dir/widths.txt") without answer"
    fi
    awk -v name="$1" '{ printf "%s run: %.1f s\n", name, $2 - $1 }' "$dir/times"
    return $fail
}
