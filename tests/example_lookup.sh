#!/bin/sh
# Runs the consumer example examples/lookup on code points chosen for the
# table rules they exercise, and compares every answer with what Unicode 15.0
# says (Blocks.txt, UnicodeData.txt, CaseFolding.txt status C and F,
# EastAsianWidth.txt W and F; the same answers as ICU 72 gives).
# Usage: example_lookup.sh path/to/lookup
set -u
lookup=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# What each case is for: U+0000, the value of the end rows { 0x0, 0x0 },
# which no search may take for a row; U+2FE0, a gap between blocks; U+10FFFF
# and U+0378, unassigned code points inside a block (Cn has no table);
# U+AC00, U+20000, U+E000, U+D800, code points of First/Last ranges; U+01C5,
# a title case that differs from the upper case; U+00DF, U+0130, U+FB03,
# U+0390, full foldings of two and three codes; U+00E9, U+1E900, U+FF21, runs
# of simple mappings; U+0661 and
# U+1D7D8, digits of Nd, whose table is cut by digit value (U+1D7D8 starts
# the second of five adjacent sets); U+0345, a mark with case mappings.
# code|block|category|upper|lower|title|full folding|wide
cat >"$dir/cases" <<'END'
4E00|CJK Unified Ideographs|Lo|4E00|4E00|4E00|4E00|yes
00E9|Latin-1 Supplement|Ll|00C9|00E9|00C9|00E9|no
0661|Arabic|Nd|0661|0661|0661|0661|no
00DF|Latin-1 Supplement|Ll|00DF|00DF|00DF|0073 0073|no
0390|Greek and Coptic|Ll|0390|0390|0390|03B9 0308 0301|no
10FFFF|Supplementary Private Use Area-B|Cn|10FFFF|10FFFF|10FFFF|10FFFF|no
0000|Basic Latin|Cc|0000|0000|0000|0000|no
01C5|Latin Extended-B|Lt|01C4|01C6|01C5|01C6|no
0130|Latin Extended-A|Lu|0130|0069|0130|0069 0307|no
FB03|Alphabetic Presentation Forms|Ll|FB03|FB03|FB03|0066 0066 0069|no
2FE0|No_Block|Cn|2FE0|2FE0|2FE0|2FE0|no
D800|High Surrogates|Cs|D800|D800|D800|D800|no
1E900|Adlam|Lu|1E900|1E922|1E900|1E922|no
FF21|Halfwidth and Fullwidth Forms|Lu|FF21|FF41|FF21|FF41|yes
1F600|Emoticons|So|1F600|1F600|1F600|1F600|yes
0378|Greek and Coptic|Cn|0378|0378|0378|0378|no
AC00|Hangul Syllables|Lo|AC00|AC00|AC00|AC00|yes
20000|CJK Unified Ideographs Extension B|Lo|20000|20000|20000|20000|yes
E000|Private Use Area|Co|E000|E000|E000|E000|no
1D7D8|Mathematical Alphanumeric Symbols|Nd|1D7D8|1D7D8|1D7D8|1D7D8|no
0345|Combining Diacritical Marks|Mn|0399|0345|0399|03B9|no
END

fail=0
codes=$(cut -d'|' -f1 "$dir/cases")
# shellcheck disable=SC2086
"$lookup" $codes >"$dir/got" || { echo "lookup ended with status $?"; fail=1; }
while IFS='|' read -r code block cat upper lower title fold wide; do
    printf 'U+%s\n  block     %s\n  category  %s\n' "$code" "$block" "$cat"
    printf '  upper     U+%s\n  lower     U+%s\n  title     U+%s\n' "$upper" "$lower" "$title"
    printf '  fold     '
    for f in $fold; do printf ' U+%s' "$f"; done
    printf '\n  wide      %s\n' "$wide"
done <"$dir/cases" >"$dir/want"
diff -u "$dir/want" "$dir/got" || fail=1

# Arguments that are no code point: a message and status 1.
for bad in 110000 U+ xyz 4e00x; do
    if "$lookup" "$bad" >/dev/null 2>"$dir/err"; then
        echo "lookup $bad: accepted"
        fail=1
    elif ! grep -q "not a code point: $bad" "$dir/err"; then
        echo "lookup $bad: message '$(cat "$dir/err")'"
        fail=1
    fi
done
exit $fail
