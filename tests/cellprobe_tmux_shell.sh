#!/bin/sh
# cellprobe in tmux under a real interactive shell: a run stopped with Ctrl-Z,
# resumed with fg and ended with Ctrl-C.  Nothing of a reply may reach the
# shell's prompt, the shell's terminal settings must be back while the probe
# is stopped and after it, and the width report must equal that of an
# undisturbed run (also ended by Ctrl-C, later) up to where Ctrl-C came.
# Usage: cellprobe_tmux_shell.sh path/to/cellprobe.  Exit 77 without tmux.
set -u
probe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed"
    exit 77
fi
dir=$(mktemp -d)
sock=$dir/tmux.sock
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT

if command -v bash >/dev/null 2>&1; then
    shell="bash --norc --noprofile -i"
else
    shell="sh -i"
fi
export LC_ALL=C.UTF-8
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm
tmux -u -S "$sock" -f /dev/null new-session -d -s probe -x 80 -y 25 "env PS1='PROMPT> ' $shell"

fail=0
keys() { tmux -S "$sock" send-keys -t probe "$@"; }
screen() { tmux -S "$sock" capture-pane -p -t probe; }
last_line() { screen | grep -v '^ *$' | tail -n 1; }

# Waits at most WAIT seconds for something that takes a moment: on a loaded
# machine with two cores the shell or the probe may take several seconds for
# what takes a tenth of one when the machine is idle.  Only a hang takes WAIT.
WAIT=60
echo "each step waits up to $WAIT s for the shell or the probe"

# Runs the check "$@" every tenth of a second until it holds or WAIT seconds
# have passed; took is the seconds it waited.
wait_for() {
    start=$(date +%s)
    while ! "$@" && [ $(($(date +%s) - start)) -lt $WAIT ]; do
        sleep 0.1
    done
    took=$(($(date +%s) - start))
}
at_prompt() { [ "$(last_line)" = "PROMPT>" ]; }

# Waits until the screen's last line is the bare prompt; then, a moment
# later, checks that nothing came after it.
prompt() {
    wait_for at_prompt
    [ $took -lt 5 ] || echo "$1: the prompt came after $took s"
    sleep 0.5
    line=$(last_line)
    if [ "$line" != "PROMPT>" ]; then
        echo "$1: the prompt line is '$line'"
        screen | grep -v '^ *$' | tail -n 5
        fail=1
    fi
}

# Waits until file $1 exists and is not empty.
has_lines() {
    wait_for test -s "$1"
}

prompt "start"
keys "stty -g >$dir/before" Enter
prompt "stty"

# The run stopped, resumed and interrupted.
keys "'$probe' 2>$dir/run.txt" Enter
has_lines "$dir/run.txt"
sleep 1
keys C-z
prompt "after Ctrl-Z"
screen | grep -q Stopped || { echo "no job stopped"; fail=1; }
keys "stty -g >$dir/stopped" Enter
prompt "stty while stopped"
keys "fg" Enter
sleep 2
keys C-c
prompt "after Ctrl-C"
keys "echo \$? >$dir/run.status" Enter
prompt "status"

# The undisturbed run, up to a few lines past where the other one ended (the
# time that takes follows the machine's speed, not a fixed guess).
keys "'$probe' 2>$dir/ref.txt" Enter
has_lines "$dir/ref.txt"
n=$(wc -l <"$dir/run.txt")
past_the_other() { [ "$(wc -l <"$dir/ref.txt")" -gt $((n + 1)) ]; }
wait_for past_the_other
keys C-c
prompt "after Ctrl-C in the undisturbed run"
keys "echo \$? >$dir/ref.status" Enter
prompt "status"
keys "stty -g >$dir/after" Enter
prompt "stty after"
has_lines "$dir/after"

for f in ref run; do
    st=$(cat "$dir/$f.status" 2>/dev/null)
    [ "$st" = 130 ] || { echo "$f: exit status '$st', expected 130 (SIGINT)"; fail=1; }
done
for f in stopped after; do
    cmp -s "$dir/before" "$dir/$f" || {
        echo "settings $f: $(cat "$dir/$f" 2>/dev/null), before: $(cat "$dir/before")"
        fail=1
    }
done

# All lines of the interrupted run but its last are the undisturbed run's;
# the last one is the same run or the start of it.
n=$(wc -l <"$dir/run.txt")
m=$(wc -l <"$dir/ref.txt")
if [ "$n" -lt 2 ] || [ "$m" -lt "$n" ]; then
    echo "report lines: $n in the interrupted run, $m in the undisturbed one"
    fail=1
else
    head -n $((n - 1)) "$dir/run.txt" >"$dir/run.head"
    head -n $((n - 1)) "$dir/ref.txt" >"$dir/ref.head"
    if ! cmp -s "$dir/run.head" "$dir/ref.head"; then
        echo "reports differ:"
        diff "$dir/ref.head" "$dir/run.head" | head -20
        fail=1
    fi
    got=$(sed -n "${n}p" "$dir/run.txt")
    ref=$(sed -n "${n}p" "$dir/ref.txt")
    got_last=$((0x$(echo "$got" | sed 's/^.*\.\.\([0-9a-f]*\) .*$/\1/')))
    ref_last=$((0x$(echo "$ref" | sed 's/^.*\.\.\([0-9a-f]*\) .*$/\1/')))
    if [ "${got%%..*}" != "${ref%%..*}" ] || [ "${got##* }" != "${ref##* }" ] ||
        [ "$got_last" -gt "$ref_last" ]; then
        echo "last run '$got', undisturbed '$ref'"
        fail=1
    fi
    echo "interrupted run: $n report lines, the last '$got'; undisturbed: $m lines"
fi
exit $fail
