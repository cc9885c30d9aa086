#!/bin/sh
# Renders every manual page in the given directory, as groff with all
# warnings on and as man(1) shows it, and fails on any warning or error.
# Usage: man_pages.sh man-dir
set -u
dir=$1
export LC_ALL=C.UTF-8 MANWIDTH=80
have_groff=0 have_man=0
command -v groff >/dev/null 2>&1 && have_groff=1
command -v man >/dev/null 2>&1 && have_man=1
if [ $have_groff = 0 ] && [ $have_man = 0 ]; then
    echo "neither groff nor man is installed"
    exit 77
fi
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
fail=0 pages=0
for page in "$dir"/*.1; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    if [ $have_groff = 1 ]; then
        groff -man -Tutf8 -ww -z "$page" 2>"$tmp"
        if [ -s "$tmp" ]; then
            echo "groff -man -Tutf8 -ww $page:"
            cat "$tmp"
            fail=1
        fi
    fi
    if [ $have_man = 1 ]; then
        if ! man --warnings -l "$page" >/dev/null 2>"$tmp" || [ -s "$tmp" ]; then
            echo "man --warnings -l $page:"
            cat "$tmp"
            fail=1
        fi
    fi
done
[ $pages -gt 0 ] || { echo "no manual page in $dir"; exit 1; }
echo "$pages pages rendered"
exit $fail
