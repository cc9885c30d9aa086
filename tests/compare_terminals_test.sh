#!/bin/sh
# compare_terminals_test.sh COMPARE_TERMINALS WIDTHDIFF SOURCE_DIR
#
# util/compare_terminals.sh on a tree of its own: data/ucd of the source tree,
# two kept reports (tmux's with its sequence report, and a small made-up one
# without, whose controls and surrogates are known), a README with hand-written
# text around the two blocks.  Checks the rows it writes, that the hand-written
# text and a second run change nothing, that --check finds every kind of stale
# output, and its errors.

set -u
program=$1
widthdiff=$2
case $widthdiff in /*) ;; *) widthdiff=$(pwd)/$widthdiff ;; esac
source=$3

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

tree=$tmp/tree
mkdir -p "$tree/data/terminals"
ln -s "$source/data/ucd" "$tree/data/ucd"
cp "$source/data/terminals/tmux-3.3a.txt" "$source/data/terminals/tmux-3.3a.sequences.txt" "$tree/data/terminals/"
# C0: 1..8 and 7f at 0, TAB 8, ESC -1, the other 21 at 1; C1 at 0, from a
# run that starts and ends outside it (U+007E, U+00A0, U+00A1: expected-1
# drawn at 0); surrogates half 2, half 3, the second run in upper case and
# past their end, into private use (U+E000 drawn at 3).
printf '%s\n' '1..8 0' '9..9 8' '1b..1b -1' '7e..a1 0' 'd800..dbff 2' 'DC00..E000 3' >"$tree/data/terminals/fake-1.0.txt"
# A report of one run of width 1: every code point one cell wide.
echo '41..41 1' >"$tree/data/terminals/empty-1.0.txt"
readme=$tree/data/terminals/README.md
cat >"$readme" <<'EOF'
# Hand-written title

Hand-written text before.

<!-- comparison: begin -->
old table
<!-- comparison: end -->

Between the blocks.

<!-- pictures: begin -->
<!-- pictures: end -->

Hand-written text after.
EOF

# run EXPECTED-STATUS NAME ARGS...: the program's status and its messages in $tmp/err.
run() {
    want=$1
    name=$2
    shift 2
    sh "$program" "$@" >"$tmp/out" 2>"$tmp/err"
    got=$?
    [ "$got" -eq "$want" ] || { fail "$name: exit status $got, expected $want; stderr:"; cat "$tmp/err"; }
    [ -s "$tmp/out" ] && fail "$name: wrote to standard output: $(cat "$tmp/out")"
}
has() { grep -F -e "$2" "$1" >/dev/null || fail "$3: no line with '$2' in $1"; }
hand() { sed '/<!-- comparison: begin -->/,/<!-- comparison: end -->/d; /<!-- pictures: begin -->/,/<!-- pictures: end -->/d' "$1"; }

hand "$readme" >"$tmp/hand"
run 0 "write" "$widthdiff" "$tree"
hand "$readme" | cmp -s - "$tmp/hand" || fail "write: the text outside the blocks changed"
has "$readme" '| [`fake-1.0`](fake-1.0.txt) | none | none | none | 2,386 | 3 | 121,405 | 0 | 1 |' "fake row (versions, differences)"
has "$readme" '| [`fake-1.0`](fake-1.0.txt) | 1 | 1 | 1 (21), 0 (9), -1 (1), 8 (1) | 0 | 2 (1024), 3 (1024) | 0 |' "fake row (no expected width)"
has "$readme" '| `fake-1.0` | no sequence report |' "fake row (sequences)"
has "$readme" '| [`empty-1.0`](empty-1.0.txt) | none | none | none | 2,386 | 0 | 121,405 | 0 | 0 |' "empty row (versions, differences)"
has "$readme" '| [`empty-1.0`](empty-1.0.txt) | 1 | 1 | 1 | 1 | 1 | 0 |' "empty row (no expected width)"
has "$readme" '| [`tmux-3.3a`](tmux-3.3a.txt) | 14.0 | 15.0 | 14.0 | 0 | 306 | 4,215 | 0 | 0 |' "tmux row (versions, differences)"
has "$readme" '| [`tmux-3.3a`](tmux-3.3a.txt) | 0 | 0 | 0 (30), -1 (1), 8 (1) | 0 | 0 | 0 |' "tmux row (no expected width)"
has "$readme" '| [`tmux-3.3a`](tmux-3.3a.sequences.txt) | 23.4% | 26.2% | 60.1% | 0.0% | 100.0% | 1.5% | 14.5% | 99.3% | 100.0% | 83.2% | 0 |' "tmux row (sequences)"
has "$readme" '![The code space as tmux-3.3a draws it, each block by the share drawn as expected](pictures/tmux-3.3a.svg)' "tmux picture"
grep -n 'old table' "$readme" >/dev/null && fail "write: the old block is still there"
ls "$tree/data/terminals/pictures" >"$tmp/pictures"
printf '%s\n' empty-1.0.svg fake-1.0.svg tmux-3.3a.svg | cmp -s - "$tmp/pictures" || fail "pictures: $(cat "$tmp/pictures")"
(cd "$tree" && "$widthdiff" --svg "$tmp/tmux.svg" data/terminals/tmux-3.3a.txt data/ucd/UnicodeData.txt \
    data/ucd/EastAsianWidth.txt data/ucd/DerivedAge.txt data/ucd/PropList.txt data/ucd/Blocks.txt >/dev/null)
cmp -s "$tmp/tmux.svg" "$tree/data/terminals/pictures/tmux-3.3a.svg" || fail "the tmux picture is not widthdiff's"

cp "$readme" "$tmp/kept"
run 0 "write again" "$widthdiff" "$tree"
cmp -s "$readme" "$tmp/kept" || fail "write again: the README changed"
run 0 "check, current" --check "$widthdiff" "$tree"

# Each kind of stale output: check fails with the way to make it anew and
# changes nothing; writing again makes it current.
stale() {
    name=$1
    cp -R "$tree/data/terminals" "$tmp/before"
    run 1 "check, $name" --check "$widthdiff" "$tree"
    has "$tmp/err" "$2" "check, $name"
    has "$tmp/err" "--target terminal_comparison" "check, $name"
    diff -r "$tmp/before" "$tree/data/terminals" >/dev/null || fail "check, $name: changed the tree"
    rm -rf "$tmp/before"
    run 0 "write after $name" "$widthdiff" "$tree"
    run 0 "check after $name" --check "$widthdiff" "$tree"
}
sed 's/| 306 |/| 305 |/' "$tmp/kept" >"$readme"
stale "a figure edited" "data/terminals/README.md"
echo '<svg/>' >"$tree/data/terminals/pictures/tmux-3.3a.svg"
stale "a picture changed" "data/terminals/pictures/tmux-3.3a.svg"
rm "$tree/data/terminals/pictures/fake-1.0.svg"
stale "a picture missing" "data/terminals/pictures/fake-1.0.svg"
cp "$tree/data/terminals/pictures/fake-1.0.svg" "$tree/data/terminals/pictures/gone-2.0.svg"
stale "a picture of no report" "gone-2.0.svg(no such report)"
[ -f "$tree/data/terminals/pictures/gone-2.0.svg" ] && fail "write: the picture of no report was kept"
cp "$tree/data/terminals/fake-1.0.txt" "$tree/data/terminals/fake-1.1.txt"
stale "a report added" "data/terminals/README.md"
has "$readme" '[`fake-1.1`](fake-1.1.txt)' "a report added"
rm "$tree/data/terminals/fake-1.1.txt"
run 0 "write" "$widthdiff" "$tree"

# Errors: status 255, a message, nothing written.
error() {
    name=$1
    message=$2
    shift 2
    cp -R "$tree/data/terminals" "$tmp/before"
    run 255 "$name" "$@"
    has "$tmp/err" "$message" "$name"
    diff -r "$tmp/before" "$tree/data/terminals" >/dev/null || fail "$name: changed the tree"
    rm -rf "$tmp/before"
}
error "no arguments" "usage: compare_terminals [--check] WIDTHDIFF REPOSITORY"
error "one argument" "usage: compare_terminals" "$widthdiff"
error "no widthdiff" "not an executable" "$tmp/nothing" "$tree"
error "no repository" "cannot enter" "$widthdiff" "$tmp/nothing"
cp "$readme" "$tmp/kept"
grep -v '<!-- pictures: end -->' "$tmp/kept" >"$readme"
error "an end marker missing" "no end marker of the pictures block" "$widthdiff" "$tree"
grep -v '<!-- comparison: ' "$tmp/kept" >"$readme"
error "a block missing" "must each stand once on a line of their own" "$widthdiff" "$tree"
cat "$tmp/kept" "$tmp/kept" >"$readme"
error "a block twice" "unexpected <!-- comparison: begin -->" "$widthdiff" "$tree"
sed 's/<!-- pictures: begin -->/<!-- comparison: end -->/' "$tmp/kept" >"$readme"
error "an end marker out of place" "unexpected <!-- comparison: end -->" "$widthdiff" "$tree"
cp "$tmp/kept" "$readme"
echo 'not a run' >"$tree/data/terminals/bad-1.0.txt"
error "a malformed report" "widthdiff failed on data/terminals/bad-1.0.txt" "$widthdiff" "$tree"
has "$tmp/err" "widthdiff: data/terminals/bad-1.0.txt:1:" "a malformed report"
rm "$tree/data/terminals/bad-1.0.txt"
echo '1f600 fe0f' >"$tree/data/terminals/fake-1.0.sequences.txt"
error "a malformed sequence report" "widthdiff --compare failed on the kept reports" "$widthdiff" "$tree"
has "$tmp/err" "widthdiff: data/terminals/fake-1.0.sequences.txt:1:" "a malformed sequence report"
rm "$tree/data/terminals/fake-1.0.sequences.txt"
# Reports of one engine (data/terminals/engines) come first, in its order,
# the line above the tables names them, and a report it names that is not
# kept is left out.
printf '%s\n' '# a comment' 'Made-up engine: tmux-3.3a gone-1.0 fake-1.0' >"$tree/data/terminals/engines"
run 0 "engines" "$widthdiff" "$tree"
rows=$(sed -n '/comparison: begin/,/comparison: end/s/^| \[`\([^`]*\)`.*/\1/p' "$readme" | head -3 | tr '\n' ' ')
[ "$rows" = "tmux-3.3a fake-1.0 empty-1.0 " ] || fail "engines: rows in the order '$rows'"
has "$readme" 'Terminals that share an engine stand together, first (Made-up engine: `tmux-3.3a`, `fake-1.0`); the others follow by name.' "engines line"
rm "$tree/data/terminals/engines"
run 0 "without engines" "$widthdiff" "$tree"
mkdir "$tmp/empty" "$tmp/empty/data" "$tmp/empty/data/terminals"
cp "$tmp/kept" "$tmp/empty/data/terminals/README.md"
run 255 "no reports" "$widthdiff" "$tmp/empty"
has "$tmp/err" "no kept width report" "no reports"
run 0 "check at the end" --check "$widthdiff" "$tree"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all passed"
