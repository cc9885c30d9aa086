#!/bin/sh
# Compiles the generated tables as C11 and as C++17 with every compiler found,
# warnings as errors.  Usage: compile_tables.sh tables.c dir-with-types.h
set -u
tables=$1
inc=$2
status=0
found=0
for cc in gcc clang; do
    command -v $cc >/dev/null 2>&1 || continue
    found=1
    echo "$cc -std=c11"
    $cc -std=c11 -pedantic -Wall -Wextra -Werror -I"$inc" -c -o /dev/null "$tables" || status=1
done
for cxx in g++ clang++; do
    command -v $cxx >/dev/null 2>&1 || continue
    found=1
    echo "$cxx -std=c++17"
    $cxx -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror -I"$inc" -c -o /dev/null "$tables" || status=1
done
[ $found = 1 ] || { echo "no compiler found"; exit 1; }
exit $status
