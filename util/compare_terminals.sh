#!/bin/sh
# compare_terminals.sh [--check] WIDTHDIFF REPOSITORY
#
# Writes the comparison of the kept terminal reports, made by
# `widthdiff --compare`, into data/terminals/README.md, between the lines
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

# Reports of one engine (engines, if there is one) come together, first,
# in its order; the others follow by name.  The line above the tables names
# the engines.
grouped=
engines=
if [ -f "$terminals/engines" ]; then
    while IFS= read -r line; do
        case $line in '#'* | '') continue ;; esac
        engine=${line%%:*}
        members=
        for n in ${line#*:}; do
            case " $names " in *" $n "*) ;; *) continue ;; esac
            case " $grouped " in *" $n "*) continue ;; esac
            grouped="$grouped $n"
            members="$members${members:+, }\`$n\`"
        done
        [ -n "$members" ] && engines="$engines${engines:+; }$engine: $members"
    done <"$terminals/engines"
fi
for n in $names; do
    case " $grouped " in *" $n "*) ;; *) grouped="$grouped $n" ;; esac
done
names=$grouped

# widthdiff on each width report, with its picture (the report's path
# relative to the repository, as the picture's title gives it); its output
# gives the verdicts for the gallery.
for n in $names; do
    "$widthdiff" --ucd "$ucd" --svg "$tmp/pictures/$n.svg" "$terminals/$n.txt" >"$tmp/out/$n.widths" ||
        die "widthdiff failed on $terminals/$n.txt"
done

# The comparison block: widthdiff's tables of all kept reports (each with
# its sequence report, when there is one).
{
    echo '<!-- comparison: begin -->'
    echo '<!-- Made by util/compare_terminals.sh (widthdiff --compare) from the kept reports; do not edit by hand. -->'
    if [ -n "$engines" ]; then
        echo "Terminals that share an engine stand together, first ($engines); the others follow by name."
        echo
    fi
    set --
    for n in $names; do
        set -- "$@" "$terminals/$n.txt"
    done
    "$widthdiff" --ucd "$ucd" --compare "$@" || die "widthdiff --compare failed on the kept reports"
    echo '<!-- comparison: end -->'
} >"$tmp/comparison" || exit 255

# The gallery block, with the verdicts of widthdiff's line
# "follows: V (wide characters alone: W, zero-width alone: Z)".
{
    echo '<!-- pictures: begin -->'
    echo '<!-- Made by util/compare_terminals.sh from the kept reports; do not edit by hand. -->'
    for n in $names; do
        sed -n 's/^follows: [^ ]* (wide characters alone: \([^,]*\), zero-width alone: \([^)]*\))$/\1 \2/p' \
            "$tmp/out/$n.widths" | {
            read -r wide zero || die "$terminals/$n.txt: widthdiff gave no verdict"
            printf '\n`%s.txt` (follows: wide %s, zero-width %s):\n\n' "$n" "$wide" "$zero"
            printf '![The code space as %s draws it, each block by the share drawn as expected](pictures/%s.svg)\n' "$n" "$n"
        } || exit 255
    done
    echo '<!-- pictures: end -->'
} >"$tmp/gallery" || exit 255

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
