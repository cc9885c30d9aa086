# Shared steps of the scripts that run cellprobe over the whole range in a real
# terminal and compare its width report with the one kept in data/terminals.
# Sourced by cellprobe_tmux.sh, cellprobe_screen.sh and cellprobe_xterm.sh,
# which call them as
#
#   probe_setup "$@"        PROBE KEPT [OUT]: temp dir, run script, locale
#   probe_xvfb              (X terminals) an X server of its own, DISPLAY set
#   probe_host C R COMMAND  (terminals inside another) a tmux of its own that
#                           runs COMMAND at C x R, term_pid set
#   ...start the terminal on "sh $dir/run.sh", note its pid in term_pid...
#   probe_wait LIMIT        waits at most LIMIT s for the run to end
#   probe_check NAME        status, terminal settings, report against KEPT
#
# or, for a terminal that needs no more than its command line and files of
# its own in the temp dir, one of the steps that start it, wait and check:
#
#   probe_x_run NAME LIMIT TERMINAL ARGS...    an X terminal on probe_xvfb
#   probe_sway NAME APP_ID LIMIT COMMAND       a Wayland terminal on sway's
#                                              headless back end, as nobody
#
# The caller sets its own cleanup in probe_cleanup_hook; it runs on every exit,
# also when the script is interrupted.  Exit status 77 means the terminal is
# not installed (the test is skipped), 1 a failure, 0 a report equal to KEPT.
# With OUT the new report is also copied there (how the kept ones were made).
# KEPT "-" compares with nothing (for timing runs); with probe_kept_upto set
# to a code point (hex), with KEPT cut there (for a run of --range 1..THAT).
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
    if [ -n "${probe_kept_upto:-}" ]; then
        probe_cut "$kept" "$probe_kept_upto" >"$dir/kept"
        kept=$dir/kept
    fi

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

# The fonts that the X terminals may use, and nothing else: DejaVu Sans Mono
# (the font each of them names), DejaVu Sans and Noto Sans CJK (what
# fontconfig falls back to for a character that font lacks), linked into a
# directory of our own that a private fontconfig file lists, so that a font
# installed on the machine later changes nothing.  Skipped when they are
# missing: other fonts would give other widths in some terminals.
probe_fonts() {
    mkdir "$dir/fonts" "$dir/fontcache"
    for font in truetype/dejavu/DejaVuSansMono.ttf truetype/dejavu/DejaVuSansMono-Bold.ttf \
        truetype/dejavu/DejaVuSansMono-Oblique.ttf truetype/dejavu/DejaVuSansMono-BoldOblique.ttf \
        truetype/dejavu/DejaVuSans.ttf opentype/noto/NotoSansCJK-Regular.ttc; do
        if [ ! -r "/usr/share/fonts/$font" ]; then
            echo "no font /usr/share/fonts/$font (fonts-dejavu-core, fonts-noto-cjk): skipped"
            exit 77
        fi
        ln -s "/usr/share/fonts/$font" "$dir/fonts/"
    done
    cat >"$dir/fonts.conf" <<END_OF_FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/fontcache</cachedir>
</fontconfig>
END_OF_FONTS
    export FONTCONFIG_FILE="$dir/fonts.conf"
}

# Writes $dir/start.sh, which the terminal runs in place of run.sh: it waits
# PAUSE s (VTE sets IUTF8 on the pseudo-terminal a moment after the child has
# started), then until the window has its size (a loaded machine may take
# longer to map the window and size it: up to 30 s), notes the size in
# $dir/size and runs the probe.  It starts with "#!/bin/sh" and may be
# executed itself, for a terminal that runs a program but no command line.
#   probe_sized_start PAUSE
probe_sized_start() {
    cat >"$dir/start.sh" <<END_OF_START
#!/bin/sh
sleep $1
start=\$(date +%s)
while [ "\$(stty size)" != "24 80" ] && [ \$((\$(date +%s) - start)) -lt 30 ]; do
    sleep 0.1
done
stty size >'$dir/size'
exec sh '$dir/run.sh'
END_OF_START
    chmod 755 "$dir/start.sh"
}

# probe_check NAME, and that the terminal was 24 rows of 80 columns (as
# start.sh of probe_sized_start noted).
probe_check_sized() {
    size=$(cat "$dir/size" 2>/dev/null)
    if [ "$size" != "24 80" ]; then
        echo "the terminal was ${size:-of no size noted} (rows columns), not 24 80"
        probe_check "$1"
        return 1
    fi
    probe_check "$1"
}

# Runs an X terminal on the X server of probe_xvfb: the fonts above, the
# configuration directories (XDG) all in the temp dir, where the caller has
# written the terminal's own configuration (under $HOME), so that no user
# configuration is read, nor a system one where the terminal has a way to
# leave it out.  Starts the command "$3..." with its output
# in $dir/NAME.log, waits at most LIMIT s for the run to end and checks it as
# probe_check_sized does; the terminal is ended on exit.  The command runs
# "sh $dir/start.sh" in the terminal (probe_sized_start, after a second: for
# the terminal to set up the pseudo-terminal).  Usage:
#   probe_x_run NAME LIMIT terminal args...
probe_x_run() {
    name=$1
    limit=$2
    shift 2
    probe_sized_start 1
    probe_fonts
    mkdir -p "$HOME/.config" "$HOME/.local/share" "$HOME/.cache" "$dir/xdg" "$dir/runtime"
    chmod 700 "$dir/runtime"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
        XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_DIRS="$dir/xdg" XDG_RUNTIME_DIR="$dir/runtime"
    unset XDG_DATA_DIRS DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
    probe_cleanup_hook() { probe_end_pid "$term_pid"; }
    # A terminal that ends before the run has started (Qt's "could not
    # connect to display" now and then, on a loaded machine) is started
    # again, up to five times; its lines of every start stay in the log.
    (
        n=0
        child=
        trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 1' TERM
        while :; do
            "$@" </dev/null >>"$dir/$name.log" 2>&1 &
            child=$!
            wait "$child"
            [ -e "$dir/before" ] && break
            n=$((n + 1))
            [ $n -ge 5 ] && break
            echo "$name ended before the run started: start $((n + 1))" >>"$dir/$name.log"
            sleep $n
        done
    ) &
    term_pid=$!
    probe_wait "$limit" || { cat "$dir/$name.log"; exit 1; }
    probe_check_sized "$name"
}

# Runs a Wayland terminal on sway's headless back end (no screen, no input
# devices, drawn in memory).  sway will not run as root, so sway, the
# terminal and the probe run as nobody, and everything the run uses is
# nobody's: the temp dir, copies of the probe, of the sequence files and of
# the probes of --identify (the build and source trees may be closed to
# nobody, as they are in a clone under root's home), a runtime dir of its own
# for the compositor's socket; and sway starts in the temp dir, since a
# terminal may start its shell in the folder it was started in (foot does,
# and fails when nobody cannot enter it).  HOME and the XDG configuration
# folders are in the temp dir, so that no configuration of the user's or the
# system's is read.  sway makes the window of APP_ID floating, so that it
# keeps the size the terminal asks for, and runs COMMAND, which starts the
# terminal on $dir/start.sh (probe_sized_start); sway ends when COMMAND
# does, so that a terminal that cannot start its shell ends the test at
# once.  COMMAND is one shell command without double quotes or ';' (it goes
# in double quotes into sway's exec, where sway's own ';' would end it).
# The caller has written the terminal's configuration into the temp dir.
# Waits at most LIMIT s for the run to end and checks it as probe_check_sized
# does; a run that fails shows the error lines of sway and the terminal
# ($dir/sway.log).  Usage:
#   probe_sway NAME APP_ID LIMIT COMMAND
probe_sway() {
    name=$1
    app_id=$2
    limit=$3
    term_command=$4
    probe_sized_start 0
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
    probes_file=$(printf '%s\n' "${probe_args:-}" | sed -n 's/.*--identify \([^ ]*\).*/\1/p')
    if [ -n "$probes_file" ]; then
        cp "$probes_file" "$dir/identify.txt" || exit 1
        sed "s|--identify $probes_file|--identify $dir/identify.txt|" "$dir/run.sh" >"$dir/run.tmp" && mv "$dir/run.tmp" "$dir/run.sh"
        grep -q -- "--identify $dir/identify.txt" "$dir/run.sh" || { echo "run.sh not made to read the copy of the probes"; exit 1; }
    fi
    mkdir -m 700 "$dir/runtime"
    mkdir -p "$HOME/.config" "$dir/xdg"
    # A terminal that ends before the run has started (weston-terminal now
    # and then, on a loaded machine) is started again, up to five times.
    cat >"$dir/start_terminal.sh" <<END_OF_START
n=0
while :; do
    $term_command
    [ -e '$dir/before' ] && break
    n=\$((n + 1))
    [ \$n -ge 5 ] && break
    echo "the terminal ended before the run started: start \$((n + 1))" >&2
    sleep \$n
done
swaymsg exit
END_OF_START
    cat >"$dir/sway.conf" <<END_OF_SWAY
xwayland disable
for_window [app_id="$app_id"] floating enable
exec "sh $dir/start_terminal.sh"
END_OF_SWAY
    chown -R nobody:nogroup "$dir"
    # Whatever keeps nobody from the run's files (a temporary folder that
    # others cannot enter, say) is said, and the test skipped, before
    # anything starts.
    if ! setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c \
        "cd '$dir' && test -r run.sh && test -r start.sh && test -x start.sh && test -x cellprobe && test -w . ${probe_sequences:+&& test -r sequences/1.txt} ${probes_file:+&& test -r identify.txt}"; then
        echo "nobody cannot enter $dir or read the run's files there ($name and sway run as nobody): skipped"
        exit 77
    fi

    unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK XDG_DATA_DIRS DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$HOME/.config" XDG_CONFIG_DIRS="$dir/xdg" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    probe_cleanup_hook() { probe_end_pid "$term_pid"; }
    (cd "$dir" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$dir/sway.conf" </dev/null >"$dir/sway.log" 2>&1) &
    term_pid=$!
    probe_wait "$limit" || {
        echo "the error lines of sway and $name ($dir/sway.log):"
        grep -i -E ' err: |error|fail|ended|abort|segment' "$dir/sway.log" | tail -n 40
        exit 1
    }
    probe_check_sized "$name"
}

# The runs of width report $1 up to code point $2 (hex), the last one cut
# there.
probe_cut() {
    awk -v upto="$2" '
    function hex(s,    i, v) {
        s = tolower(s)
        v = 0
        for (i = 1; i <= length(s); i++)
            v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    {
        split($1, r, "[.][.]")
        if (hex(r[1]) > hex(upto))
            exit
        if (hex(r[2]) > hex(upto))
            r[2] = upto
        print r[1] ".." r[2] " " $2
    }' "$1"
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
    wait_start=$(date +%s)
    waited=0
    told=0
    echo "waiting up to $1 s for the run to end (only a hang takes that long)"
    while [ ! -f "$dir/status" ]; do
        if [ $((waited - told)) -ge 60 ]; then
            told=$waited
            echo "still running after $waited s; the report has $(cat "$dir/widths.txt" 2>/dev/null | wc -l) lines"
        fi
        if [ -n "$term_pid" ] && ! probe_alive "$term_pid"; then
            # The run's shell may have written the status and ended, and the
            # terminal with it, since the status was looked for above.
            [ -f "$dir/status" ] && break
            echo "the terminal ended before the run did"
            return 1
        fi
        if [ "$waited" -ge "$1" ]; then
            echo "no end after $waited s"
            return 1
        fi
        sleep 1
        waited=$(($(date +%s) - wait_start))
    done
    echo "the run ended after $waited s"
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
    awk -v name="$1" '{ printf "%s run: %.3f s\n", name, $2 - $1 }' "$dir/times"
    return $fail
}

# Terminals that run inside another terminal (a multiplexer, an editor's
# terminal window, mosh's client) are hosted by a tmux of their own: a
# socket in the temp dir, none of the user's settings, COLUMNS x ROWS cells,
# running COMMAND (a shell command line).  tmux only shows the inner
# terminal; the inner one answers the probe's requests itself.  Sets
# term_pid to tmux's server, which ends when COMMAND does; the caller ends it
# in probe_cleanup_hook with probe_host_end.
#
#   probe_host COLUMNS ROWS COMMAND
probe_host() {
    host_sock=$dir/host.sock
    tmux -u -S "$host_sock" -f /dev/null new-session -d -x "$1" -y "$2" "$3" || {
        echo "tmux did not start"
        exit 1
    }
    term_pid=$(tmux -S "$host_sock" display-message -p '#{pid}' 2>/dev/null)
    if [ -z "$term_pid" ]; then
        echo "the hosted terminal ended at once: $3"
        exit 1
    fi
}

# What the hosting tmux shows (for a run that failed).
probe_host_show() {
    [ -n "${host_sock:-}" ] && tmux -S "$host_sock" capture-pane -p 2>/dev/null
    return 0
}

probe_host_end() {
    [ -n "${host_sock:-}" ] && tmux -S "$host_sock" kill-server 2>/dev/null
    probe_end_pid "$term_pid"
}
