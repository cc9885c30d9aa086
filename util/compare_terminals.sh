#!/bin/sh
# compare_terminals.sh [--check] WIDTHDIFF REPOSITORY
#
# Writes the comparison of the kept terminal reports into
# data/terminals/README.md, between the lines
#     <!-- comparison: begin -->  and  <!-- comparison: end -->
# and the picture of each width report, drawn by `widthdiff --svg`, into
# data/terminals/pictures/NAME-VERSION.svg, with the gallery that shows them
# between
#     <!-- pictures: begin -->  and  <!-- pictures: end -->
# Everything outside the two blocks is left as it is.  A kept report is every
# data/terminals/NAME-VERSION.txt; its sequence report, when there is one, is
# NAME-VERSION.sequences.txt next to it.  Pictures of reports that are no
# longer kept are removed.
#
# With --check nothing is written: the blocks and pictures are made in a
# temporary directory and compared, byte for byte, with what is kept; exit
# status 1 and the way to make them anew when anything differs.
#
# Exit status 0; 1 (--check) when the kept comparison or a picture is not
# current; 255 with "compare_terminals: what" on an error (widthdiff failed,
# a block's markers missing or repeated, a file that cannot be written) and
# the usage line for wrong arguments.

LC_ALL=C
export LC_ALL
unset LANG LANGUAGE LC_CTYPE

me=compare_terminals
usage() {
    echo "usage: $me [--check] WIDTHDIFF REPOSITORY" >&2
    exit 255
}
die() {
    echo "$me: $*" >&2
    exit 255
}

check=no
if [ "$#" -gt 0 ] && [ "$1" = --check ]; then
    check=yes
    shift
fi
[ "$#" -eq 2 ] || usage
widthdiff=$1
repository=$2
case $widthdiff in
/*) ;;
*) widthdiff=$(pwd)/$widthdiff ;;
esac
[ -x "$widthdiff" ] || die "$widthdiff: not an executable"
cd "$repository" || die "$repository: cannot enter"

terminals=data/terminals
ucd=data/ucd
readme=$terminals/README.md
pictures=$terminals/pictures
regenerate="cmake --build BUILD --target terminal_comparison (or: sh util/compare_terminals.sh BUILD/widthdiff .)"
[ -f "$readme" ] || die "$readme: no such file"

tmp=$(mktemp -d) || die "cannot make a temporary directory"
trap 'rm -rf "$tmp"' EXIT
trap 'exit 255' HUP INT TERM
mkdir "$tmp/pictures" "$tmp/out" || die "$tmp: cannot write"

# Every kept width report, in the order of their names (LC_ALL=C).
names=
for f in "$terminals"/*.txt; do
    [ -f "$f" ] || continue
    case $f in
    *.sequences.txt) continue ;;
    esac
    n=${f##*/}
    names="$names ${n%.txt}"
done
[ -n "$names" ] || die "$terminals: no kept width report (NAME-VERSION.txt)"

# widthdiff on each: the width report with its picture (the report's path
# relative to the repository, as the picture's title gives it), and the
# sequence report.
for n in $names; do
    "$widthdiff" --svg "$tmp/pictures/$n.svg" "$terminals/$n.txt" "$ucd/UnicodeData.txt" \
        "$ucd/EastAsianWidth.txt" "$ucd/DerivedAge.txt" "$ucd/PropList.txt" "$ucd/Blocks.txt" \
        >"$tmp/out/$n.widths" || die "widthdiff failed on $terminals/$n.txt"
    if [ -f "$terminals/$n.sequences.txt" ]; then
        "$widthdiff" --sequences "$terminals/$n.sequences.txt" "$ucd/UnicodeData.txt" \
            "$ucd/EastAsianWidth.txt" "$ucd/emoji/emoji-data.txt" \
            "$ucd/emoji/emoji-variation-sequences.txt" "$ucd/emoji/emoji-test.txt" \
            >"$tmp/out/$n.sequences" || die "widthdiff --sequences failed on $terminals/$n.sequences.txt"
    fi
done

# The awk programs below share these functions: numbers written with a comma
# every three digits, shares rounded down to a tenth of a percent, and a hex
# reader (POSIX awk has none).
awk_common='
function grouped(n,    s, out) {
    s = sprintf("%d", n)
    out = ""
    while (length(s) > 3) {
        out = "," substr(s, length(s) - 2) out
        s = substr(s, 1, length(s) - 3)
    }
    return s out
}
function share(ok, all,    t) {
    if (all == 0)
        return "-"
    t = int(ok * 1000 / all)
    return sprintf("%d.%d%%", int(t / 10), t % 10)
}
function hex(s,    i, v) {
    v = 0
    s = tolower(s)
    for (i = 1; i <= length(s); ++i)
        v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
}
'

# One row of the code point tables from a width report ($1) and widthdiff's
# output on it ($2): fields separated by tabs,
#   name, wide, zero, both, diff-0, diff-1, diff-2, diff-disputed, diff-private,
#   unassigned, unassigned-W/F, C0, C1, surrogates, no answer
code_point_row() {
    awk -v name="$3" "$awk_common"'
    # The widths of the controls and surrogates, from the report itself
    # (which widthdiff has read without a complaint, so every line is a run).
    FILENAME == ARGV[1] {
        split($1, r, /\.\./)
        first = hex(r[1]); last = hex(r[2])
        for (c = first; c <= last && c < 160; ++c)
            width[c] = $2 + 0
        for (c = first < 55296 ? 55296 : first; c <= last && c <= 57343; ++c)
            width[c] = $2 + 0
        next
    }
    /^Code points by class/ { section = "classes"; next }
    /^Characters drawn as expected/ { section = "versions"; next }
    /^follows:/ { both = $2; section = ""; next }
    /^$/ { section = ""; next }
    section == "classes" && $1 != "class" {
        # class -2 0 1 2 other total
        for (i = 2; i <= 7; ++i)
            count[$1, i] = $i
        next
    }
    section == "versions" && $1 != "version" {
        # version wide drawn zero drawn ...: the rule of widthdiff (99 % of
        # the version own additions and of all additions up to it drawn as
        # expected), each kind on its own; a version that added nothing of
        # a kind is not judged for it.
        wide_all += $2; wide_ok += $3; zero_all += $4; zero_ok += $5
        if ($2 > 0 && $3 * 100 >= $2 * 99 && wide_ok * 100 >= wide_all * 99)
            wide = $1
        if ($4 > 0 && $5 * 100 >= $4 * 99 && zero_ok * 100 >= zero_all * 99)
            zero = $1
        next
    }
    # The width most code points of a class are drawn at, from the summary
    # (-2, 0, 1, 2, "other"); unless it is all of them, its share and the
    # other widths drawn.
    function dominant(class,    i, best, s) {
        best = 2
        for (i = 3; i <= 6; ++i)
            if (count[class, i] > count[class, best])
                best = i
        if (count[class, best] == count[class, 7])
            return label(best)
        s = label(best) " (" share(count[class, best], count[class, 7]) ")"
        for (i = 2; i <= 6; ++i)
            if (i != best && count[class, i] > 0)
                s = s (s ~ /also/ ? ", " : ", also ") label(i)
        return s
    }
    function label(column) {
        return column == 2 ? "-2" : column == 6 ? "other" : column - 3
    }
    # The widths of the code points lo..hi of the report, added to those of
    # the calls before; measured() gives them and starts afresh: the width
    # alone when it is that of all, else every width with its count, most
    # often first (the smaller width first when as often).
    function take(lo, hi,    c) {
        for (c = lo; c <= hi; ++c)
            tally[(c in width) ? width[c] : 1]++
    }
    function measured(    w, best, s, n) {
        s = ""
        for (n = 0; ; ++n) {
            best = ""
            for (w in tally)
                if (best == "" || tally[w] > tally[best] || (tally[w] == tally[best] && w + 0 < best + 0))
                    best = w
            if (best == "")
                break
            s = s (n ? ", " : "") best " (" tally[best] ")"
            if (n == 0)
                only = best
            delete tally[best]
        }
        return n == 1 ? only : s
    }
    END {
        if (both == "")
            exit 1
        printf "%s\t%s\t%s\t%s", name, wide == "" ? "none" : wide, zero == "" ? "none" : zero, both
        printf "\t%s", grouped(count["expected-0", 7] - count["expected-0", 3])
        printf "\t%s", grouped(count["expected-1", 7] - count["expected-1", 4])
        printf "\t%s", grouped(count["expected-2", 7] - count["expected-2", 5])
        printf "\t%s", grouped(count["disputed", 7] - count["disputed", 3] - count["disputed", 4])
        printf "\t%s", grouped(count["private-use", 7] - count["private-use", 4])
        printf "\t%s\t%s", dominant("unassigned"), dominant("unassigned-W/F")
        take(1, 31); take(127, 127)
        printf "\t%s", measured()
        take(128, 159)
        printf "\t%s", measured()
        take(55296, 57343)
        printf "\t%s", measured()
        printf "\t%s\n", grouped(count["total", 2])
    }' "$1" "$2"
}

# One row of the sequence table from widthdiff --sequences ($1): name, emoji,
# emoji-presentation, text-presentation, keycap, flag, modifier, zwj,
# combining, hangul, total, no answer.
sequence_row() {
    awk -v name="$2" "$awk_common"'
    /^Sequences by kind/ { section = 1; next }
    /^$/ { section = 0; next }
    section && $1 != "kind" {
        # kind expects -2 0 1 2 other total drawn drawn% (the total row
        # has no expects)
        o = $1 == "total" ? 1 : 0
        unanswered[$1] = $(3 - o); total[$1] = $(8 - o); drawn[$1] = $(9 - o); shown[$1] = $(10 - o)
    }
    END {
        if (!("total" in total))
            exit 1
        split("emoji-presentation text-presentation keycap flag modifier tag zwj", emoji, " ")
        for (i = 1; i <= 7; ++i) {
            ok += drawn[emoji[i]]; all += total[emoji[i]]
        }
        printf "%s\t%s", name, share(ok, all)
        split("emoji-presentation text-presentation keycap flag modifier zwj combining hangul total", k, " ")
        for (i = 1; i <= 9; ++i)
            printf "\t%s", shown[k[i]]
        printf "\t%s\n", grouped(unanswered["total"])
    }' "$1"
}

rows=$tmp/rows
sequence_rows=$tmp/sequence_rows
: >"$rows"
: >"$sequence_rows"
for n in $names; do
    code_point_row "$terminals/$n.txt" "$tmp/out/$n.widths" "$n" >>"$rows" ||
        die "$terminals/$n.txt: widthdiff gave no summary"
    if [ -f "$tmp/out/$n.sequences" ]; then
        sequence_row "$tmp/out/$n.sequences" "$n" >>"$sequence_rows" ||
            die "$terminals/$n.sequences.txt: widthdiff gave no summary"
    else
        printf '%s\tno sequence report\n' "$n" >>"$sequence_rows"
    fi
done

# The comparison block.
{
    cat <<'EOF'
<!-- comparison: begin -->
<!-- Made by util/compare_terminals.sh from the kept reports; do not edit by hand. -->
Every kept width report against the Unicode 15.0.0 files in `data/ucd`, as
`widthdiff` gives it. **follows**: the newest Unicode version whose additions
the terminal draws as expected, judged by widthdiff's rule: at least 99 % of
the characters that version added and at least 99 % of all those added up to
and including it drawn at their expected width. *wide* applies the rule to
the wide characters alone (`expected-2`), *zero-width* to the zero-width ones
alone (`expected-0`), a version that added none of a kind naming nothing for
it; *both* is widthdiff's own `follows` (both kinds at once). `none`: not even
Unicode 1.1. **Differences**: how many code points of each class are drawn at
another width than expected (`expected-0`: 2,386 code points, `expected-1`:
25,381, `expected-2`: 121,405, `private-use`: 137,468); for the 14 `disputed`
ones (U+00AD and the prepended concatenation marks), how many are drawn at
neither 0 nor 1.

| report | wide | zero-width | both | expected-0 | expected-1 | expected-2 | disputed | private use |
| --- | --- | --- | --- | ---: | ---: | ---: | ---: | ---: |
EOF
    awk -F '\t' '{ printf "| [`%s`](%s.txt) | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $1, $2, $3, $4, $5, $6, $7, $8, $9 }' "$rows"
    cat <<'EOF'

What has no expected width. **unassigned**, **unassigned W/F**: the width most
of the code points are drawn at and, unless it is all of them, its share and
the other widths drawn; **C0**, **C1**, **surrogates**: the width, or every
width drawn with its count, most often first. **unassigned**: the 764,241 code
points that UnicodeData.txt does not assign and East Asian Width does not make
wide; **unassigned W/F**: the 61,104 it does (unassigned CJK and planes 2 and
3); **C0**: U+0001..U+001F and U+007F; **C1**: U+0080..U+009F; **surrogates**:
U+D800..U+DFFF, written as the three bytes of their UTF-8 form; -1: the
cursor went back (the control took the bar that follows it), -2: no answer;
"other": a width besides -2, 0, 1 and 2. **no answer**: code points of all
classes whose request got no answer.

| report | unassigned | unassigned W/F | C0 | C1 | surrogates | no answer |
| --- | --- | --- | --- | --- | --- | ---: |
EOF
    awk -F '\t' '{ printf "| [`%s`](%s.txt) | %s | %s | %s | %s | %s | %s |\n", $1, $1, $10, $11, $12, $13, $14, $15 }' "$rows"
    cat <<'EOF'

Every kept sequence report, as `widthdiff --sequences` gives it (emoji data
of Unicode 15.0): the share of each kind of sequence drawn at its expected
width, rounded down to a tenth. **emoji**: the emoji sequences of all kinds
together (emoji presentation, text presentation, keycap, flag, modifier, tag
and ZWJ sequences; the single emoji of `emoji-test.txt` are code points of
the tables above); **FE0F**, **FE0E**: emoji and text presentation sequences
(expected 2 and 1); **combining**: a base and its marks, expected the width of
the base; **Hangul**: conjoining jamo L V (T), expected 2; **all**: every
sequence of the report with an expected width, single code points included;
**no answer**: sequences whose request got no answer.

| report | emoji | FE0F | FE0E | keycap | flag | modifier | ZWJ | combining | Hangul | all | no answer |
| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |
EOF
    awk -F '\t' '
    NF == 2 { printf "| `%s` | %s | - | - | - | - | - | - | - | - | - | - |\n", $1, $2; next }
    { printf "| [`%s`](%s.sequences.txt) | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' "$sequence_rows"
    echo '<!-- comparison: end -->'
} >"$tmp/comparison" || die "$tmp: cannot write"

# The gallery block.
{
    echo '<!-- pictures: begin -->'
    echo '<!-- Made by util/compare_terminals.sh from the kept reports; do not edit by hand. -->'
    awk -F '\t' '{
        printf "\n`%s.txt` (follows: wide %s, zero-width %s):\n\n", $1, $2, $3
        printf "![The code space as %s draws it, each block by the share drawn as expected](pictures/%s.svg)\n", $1, $1
    }' "$rows"
    echo '<!-- pictures: end -->'
} >"$tmp/gallery" || die "$tmp: cannot write"

# The README with both blocks replaced.  Each marker must stand on a line of
# its own, once, begin before end.
awk -v comparison="$tmp/comparison" -v gallery="$tmp/gallery" '
function block(file,    line) {
    while ((getline line < file) > 0)
        print line
    close(file)
}
{
    if ($0 == "<!-- comparison: begin -->" || $0 == "<!-- pictures: begin -->") {
        which = $0 == "<!-- comparison: begin -->" ? "comparison" : "pictures"
        if (inside != "" || seen[which]) {
            print FILENAME ":" FNR ": unexpected " $0 > "/dev/stderr"
            bad = 1
            exit
        }
        inside = which
        seen[which] = 1
        block(which == "comparison" ? comparison : gallery)
        next
    }
    if ($0 == "<!-- comparison: end -->" || $0 == "<!-- pictures: end -->") {
        which = $0 == "<!-- comparison: end -->" ? "comparison" : "pictures"
        if (inside != which) {
            print FILENAME ":" FNR ": unexpected " $0 > "/dev/stderr"
            bad = 1
            exit
        }
        inside = ""
        next
    }
    if (inside == "")
        print
}
END {
    if (bad)
        exit 1
    if (inside != "") {
        print FILENAME ": no end marker of the " inside " block" > "/dev/stderr"
        exit 1
    }
    if (!seen["comparison"] || !seen["pictures"]) {
        print FILENAME ": the lines <!-- comparison: begin -->, <!-- comparison: end -->, <!-- pictures: begin --> and <!-- pictures: end --> must each stand once on a line of their own" > "/dev/stderr"
        exit 1
    }
}' "$readme" >"$tmp/README.md" || die "$readme: cannot replace the blocks"

if [ "$check" = yes ]; then
    stale=
    cmp -s "$tmp/README.md" "$readme" || stale="$stale $readme"
    for n in $names; do
        cmp -s "$tmp/pictures/$n.svg" "$pictures/$n.svg" || stale="$stale $pictures/$n.svg"
    done
    for f in "$pictures"/*.svg; do
        [ -f "$f" ] || continue
        n=${f##*/}
        [ -f "$tmp/pictures/$n" ] || stale="$stale $f(no such report)"
    done
    if [ -n "$stale" ]; then
        echo "$me: not what the kept reports make now:$stale" >&2
        cmp -s "$tmp/README.md" "$readme" || diff -u "$readme" "$tmp/README.md" | head -40 >&2
        echo "$me: to make them anew: $regenerate" >&2
        exit 1
    fi
    exit 0
fi

mkdir -p "$pictures" || die "$pictures: cannot make the directory"
for f in "$pictures"/*.svg; do
    [ -f "$f" ] || continue
    n=${f##*/}
    [ -f "$tmp/pictures/$n" ] || rm -f "$f" || die "$f: cannot remove"
done
for n in $names; do
    cmp -s "$tmp/pictures/$n.svg" "$pictures/$n.svg" && continue
    cp "$tmp/pictures/$n.svg" "$pictures/$n.svg.tmp" && mv "$pictures/$n.svg.tmp" "$pictures/$n.svg" ||
        die "$pictures/$n.svg: cannot write"
done
cp "$tmp/README.md" "$readme.tmp" && mv "$readme.tmp" "$readme" || die "$readme: cannot write"
