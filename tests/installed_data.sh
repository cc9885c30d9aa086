#!/bin/sh
# installed_data.sh BUILD-DIR SOURCE-DIR
#
# `cmake --install` into a temporary prefix, then the installed widthdiff
# judges a kept report, draws its picture and judges its sequence report
# with no data named on the command line: it finds the installed data
# (PREFIX/share/unitools/ucd) and says so.  Also: the data, sequence files
# and kept reports are all installed; the same program copied where there is
# no installed data finds Debian's /usr/share/unicode or says that it found
# nothing and how to give the folder.
set -u
build=$1
source=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log"
    echo "FAIL: cmake --install"
    exit 1
}
share=$tmp/prefix/share/unitools
for f in ucd/UnicodeData.txt ucd/Blocks.txt ucd/COPYRIGHT ucd/emoji/emoji-test.txt sequences/combining.txt \
    sequences/hangul.txt terminals/tmux-3.3a.txt terminals/tmux-3.3a.sequences.txt terminals/README.md; do
    cmp -s "$source/data/$f" "$share/$f" || fail "$f is not installed as it is in data/"
done

wd=$tmp/prefix/bin/widthdiff
cd "$tmp" || exit 1
cp "$share/terminals/tmux-3.3a.txt" widths.txt
cp "$share/terminals/tmux-3.3a.sequences.txt" seq.txt

"$wd" widths.txt >out 2>err || fail "widthdiff widths.txt: status $?: $(cat err)"
[ -s err ] && fail "widthdiff widths.txt wrote to standard error: $(cat err)"
sed -n 2p out | grep -qxF "Unicode 15.0 data in $share/ucd" || fail "the data line: $(sed -n 2p out)"
grep -qx 'follows: 14.0 (wide characters alone: 14.0, zero-width alone: 15.0)' out || fail "no verdict: $(grep follows out)"
grep -qx '31350..323af 0 2 Lo 15.0 CJK Unified Ideographs Extension H' out || fail "no block in the differences"

"$wd" --svg map.svg widths.txt >out.svg-run 2>err || fail "widthdiff --svg: status $?: $(cat err)"
cmp -s out out.svg-run || fail "--svg changes the report"
grep -qF '<title>widths.txt: follows Unicode 14.0 (wide characters alone: 14.0, zero-width alone: 15.0); Unicode 15.0 data in ' map.svg ||
    fail "the picture's title: $(grep -m1 '<title>' map.svg)"

"$wd" --sequences seq.txt >out 2>err || fail "widthdiff --sequences: status $?: $(cat err)"
sed -n 2p out | grep -qxF "Unicode emoji E15.0 data in $share/ucd" || fail "the sequence data line: $(sed -n 2p out)"

"$wd" --compare widths.txt "$share"/terminals/*.txt >out 2>err || fail "widthdiff --compare: status $?: $(cat err)"
grep -qF '| [`widths`](widths.txt) | 14.0 | 15.0 | 14.0 | 0 | 306 | 4,215 | 0 | 0 |' out || fail "--compare: no row of widths.txt"
grep -qF '| `widths` | no sequence report |' out || fail "--compare: widths.txt has a sequence report"
grep -qF '| [`xterm-379`](xterm-379.sequences.txt) |' out || fail "--compare: no row of the kept xterm report"

# Without installed data: Debian's folder, or a message.
mkdir -p alone/bin
cp "$wd" alone/bin/
if [ -r /usr/share/unicode/UnicodeData.txt ]; then
    alone/bin/widthdiff widths.txt >out 2>err || fail "with /usr/share/unicode: status $?: $(cat err)"
    sed -n 2p out | grep -q ' data in /usr/share/unicode$' || fail "with /usr/share/unicode: $(sed -n 2p out)"
else
    alone/bin/widthdiff widths.txt >out 2>err
    st=$?
    [ $st -eq 255 ] || fail "no data anywhere: status $st"
    [ -s out ] && fail "no data anywhere: wrote to standard output"
    grep -qF "widthdiff: no Unicode data in $tmp/alone/share/unitools/ucd or /usr/share/unicode: give the folder with --ucd DIR" err ||
        fail "no data anywhere: $(cat err)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
