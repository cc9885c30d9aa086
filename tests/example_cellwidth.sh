#!/bin/sh
# Runs the example examples/cellwidth (the tables of tmux 3.3a's kept report)
# on strings chosen for what they show, and compares its answers.
# Usage: example_cellwidth.sh path/to/cellwidth
set -u
cellwidth=$1
fail=0
# string|answer: ASCII; an ideograph and a fullwidth letter (2 each); e and a
# combining acute (0); an emoji of Unicode 14.0 (U+1FAE0 MELTING FACE, 2) and
# one of 15.0 that tmux 3.3a, knowing it not, draws in zero cells (U+1FAE8
# SHAKING FACE) between two letters; a Hangul syllable written as
# conjoining jamo (2 + 0 + 0); a tab (8 cells here, but only at this
# column: no fixed width); the empty string.
tab=$(printf '\t')
while IFS='|' read -r text want; do
    got=$("$cellwidth" "$text")
    if [ "$got" != "$want" ]; then
        echo "cellwidth '$text': $got, wanted $want"
        fail=1
    fi
done <<END
editor|6
$(printf '\344\270\255\357\274\241')|4
$(printf 'e\314\201')|1
$(printf '\360\237\253\240')|2
$(printf 'a\360\237\253\250b')|2
$(printf '\341\204\200\341\205\241\341\206\250')|2
a${tab}b|-1 U+0009
|0
END
# Several arguments, one line each; bytes that are not UTF-8 (a lone
# continuation byte, a surrogate's encoding, an overlong slash): status 1.
got=$("$cellwidth" a bb ccc | tr '\n' ' ')
[ "$got" = "1 2 3 " ] || { echo "three arguments: $got"; fail=1; }
for bad in "$(printf '\200')" "$(printf '\355\240\200')" "$(printf '\300\257')"; do
    if "$cellwidth" "$bad" >/dev/null 2>&1; then
        echo "cellwidth accepted bytes that are not UTF-8"
        fail=1
    fi
done
exit $fail
