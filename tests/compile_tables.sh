#!/bin/sh
# Compiles the generated tables as C11 and as C++17, warnings as errors.
# Usage: compile_tables.sh tables.c dir-with-types.h [gcc|clang]
# With a compiler family, only that one is used, and the test reports itself
# skipped (exit status 77) when it is not installed; without one, every
# compiler found is used.
set -u
tables=$1
inc=$2
family=${3:-}
case $family in
    gcc) ccs=gcc cxxs=g++ ;;
    clang) ccs=clang cxxs=clang++ ;;
    "") ccs="gcc clang" cxxs="g++ clang++" ;;
    *) echo "unknown compiler family $family"; exit 1 ;;
esac
status=0
found=0
for cc in $ccs; do
    command -v $cc >/dev/null 2>&1 || continue
    found=1
    echo "$cc -std=c11"
    $cc -std=c11 -pedantic -Wall -Wextra -Werror -I"$inc" -c -o /dev/null "$tables" || status=1
done
for cxx in $cxxs; do
    command -v $cxx >/dev/null 2>&1 || continue
    found=1
    echo "$cxx -std=c++17"
    $cxx -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror -I"$inc" -c -o /dev/null "$tables" || status=1
done
if [ $found = 0 ]; then
    if [ -n "$family" ]; then
        echo "$family is not installed"
        exit 77
    fi
    echo "no compiler found"
    exit 1
fi
exit $status
