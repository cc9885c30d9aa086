#!/bin/sh
# The tables widthdiff --table writes from a kept width report: they compile
# as C11 and C++17 with gcc and clang, warnings as errors (compile_tables.sh),
# and, compiled in with table_check.c, give every code point 1..10ffff the
# table of the report's width.
# Usage: report_tables.sh path/to/widthdiff REPORT
set -u
widthdiff=$1
report=$2
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$widthdiff" --table "$report" >"$dir/tables.c" || { echo "widthdiff --table ended with status $?"; exit 1; }
status=0
sh "$here/compile_tables.sh" "$dir/tables.c" "$here" || status=1
cc=gcc
command -v $cc >/dev/null 2>&1 || cc=clang
$cc -std=c11 -pedantic -Wall -Wextra -Werror -O2 -I"$here" -o "$dir/check" "$here/table_check.c" "$dir/tables.c" ||
    exit 1
"$dir/check" "$report" || status=1
exit $status
