#!/bin/sh
# Builds the fuzz targets of factgen's four readers, widthdiff's ten (six
# of code points and the picture, four of --sequences) and cellprobe's three
# (its command line, its sequence files and the probes of --identify) if needed, and runs
# each for SECONDS, one after the other, starting from a copy of its seed
# corpus in a temporary directory, so that the repository stays as it is.
# Exits non-zero on any finding; the input that caused it is kept in
# BUILD-DIR/fuzz-artifacts.
# Usage: fuzz/run.sh SECONDS [build-dir]   (default build-dir: build-fuzz)
set -eu
secs=${1:?usage: fuzz/run.sh SECONDS [build-dir]}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build-fuzz}
targets="blocks unidata folding widths
         widthdiff_report widthdiff_unidata widthdiff_eaw widthdiff_age widthdiff_props widthdiff_blocks
         widthdiff_sequence_report widthdiff_emoji_data widthdiff_emoji_variation widthdiff_emoji_test
         cellprobe_options cellprobe_sequences cellprobe_identify"

# The compilers can only be chosen when the build directory is new.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DFUZZ=ON >/dev/null
else
    cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j4 --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for t in $targets; do
    mkdir "$tmp/$t"
    cp "$here/fuzz/corpus/$t"/* "$tmp/$t/"
    if "$build/fuzz/fuzz_$t" -max_total_time="$secs" -max_len=4096 -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$tmp/$t" >"$tmp/$t.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$tmp/$t.log")
        echo "fuzz_$t: no finding in $secs s, $runs executions"
    else
        echo "fuzz_$t: FINDING (input kept in $artifacts)"
        tail -n 60 "$tmp/$t.log"
        status=1
    fi
done
exit $status
