#!/bin/bash
# Measures what a clean build and the test run cost in CPU time (user +
# system, every process of the run counted), so that the cost on a machine
# with fewer cores can be estimated: on N cores a cold `make test` takes at
# least (build CPU + test CPU) / N.
#
# Usage: scripts/build-cpu-time.sh [--tests] [--jobs N] [--sample K] [BUILD_DIR]
#   BUILD_DIR  a fresh build folder (default: a temporary one, removed at the end)
#   --tests    also run the test suite and measure it
#   --jobs N   parallel jobs (default: the number of cores)
#   --sample K compile only every K-th object, each by its own compile command
#              with its precompiled headers read as text, and scale the CPU
#              time up to all objects: a quicker estimate, without links
# The compiler cache is off for the run (a cold build).
set -euo pipefail

cd "$(dirname "$0")/.."
run_tests=0
sample=0
jobs=$(nproc)
build_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --tests) run_tests=1 ;;
        --jobs) jobs="$2"; shift ;;
        --sample) sample="$2"; shift ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) build_dir="$1" ;;
    esac
    shift
done
temporary=0
if [ -z "$build_dir" ]; then
    build_dir=$(mktemp -d /tmp/dms-cpu-build.XXXXXX)
    temporary=1
fi
if [ -e "$build_dir/CMakeCache.txt" ]; then
    echo "build-cpu-time: $build_dir is not a fresh build folder" >&2
    exit 2
fi
cleanup() { if [ "$temporary" = 1 ]; then rm -rf "$build_dir"; fi; }
trap cleanup EXIT

export CCACHE_DISABLE=1
TIMEFORMAT='%R %U %S'

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER= \
    -DCMAKE_C_COMPILER_LAUNCHER= > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
rm -f "$build_dir.configure.log"
ninja -C "$build_dir" -t targets all | sed -n 's/^\(.*\.o\): .*/\1/p' | sort > "$build_dir/objects.txt"
objects=$(wc -l < "$build_dir/objects.txt")

measure() {  # label, command...: prints "label wall user sys"; a failed build stops the run,
    local label=$1; shift  # a failed test run is still measured (its summary says what failed)
    local t
    { t=$( { time "$@" > "$build_dir/$label.log" 2>&1; } 2>&1 ); } ||
        { t=$(tail -1 <<< "$t"); [ "$label" = tests ] || { tail -30 "$build_dir/$label.log" >&2; exit 1; }; }
    echo "$label $t"
}

if [ "$sample" -gt 0 ]; then
    awk -v k="$sample" 'NR % k == 1' "$build_dir/objects.txt" > "$build_dir/sample.txt"
    sampled=$(wc -l < "$build_dir/sample.txt")
    : > "$build_dir/sample.sh"
    while read -r object; do
        command=$(ninja -C "$build_dir" -t commands "$object" | tail -1 | sed 's/ -Winvalid-pch//')
        echo "mkdir -p '$(dirname "$object")' && $command" >> "$build_dir/sample.sh"
    done < "$build_dir/sample.txt"
    read -r _ bwall buser bsys < <(measure build bash -c \
        "cd '$build_dir' && tr '\\n' '\\0' < sample.sh | xargs -0 -P '$jobs' -I{} bash -c '{}'")
    printf 'sample: %d of %d objects (every %d-th), %.0f CPU-s, %.0f s wall\n' "$sampled" "$objects" "$sample" \
        "$(awk "BEGIN{print $buser + $bsys}")" "$bwall"
    buser=$(awk "BEGIN{print $buser * $objects / $sampled}")
    bsys=$(awk "BEGIN{print $bsys * $objects / $sampled}")
    bwall=0
    run_tests=0
else
    read -r _ bwall buser bsys < <(measure build ninja -C "$build_dir" -j "$jobs")
fi
bcpu=$(awk "BEGIN{print $buser + $bsys}")
printf 'clean build%s: %d objects, %.0f CPU-s (user %.0f + system %.0f), %.1f CPU-s an object, %.0f s wall on %d jobs\n' \
    "$([ "$sample" -gt 0 ] && echo ' (estimated from the sample)')" "$objects" "$bcpu" "$buser" "$bsys" \
    "$(awk "BEGIN{print $bcpu / $objects}")" "$bwall" "$jobs"
tcpu=0
if [ "$run_tests" = 1 ]; then
    read -r _ twall tuser tsys < <(measure tests ctest --test-dir "$build_dir" --parallel "$jobs" --timeout 600)
    tcpu=$(awk "BEGIN{print $tuser + $tsys}")
    printf 'test run: %.0f CPU-s (user %.0f + system %.0f), %.0f s wall on %d jobs; %s\n' \
        "$tcpu" "$tuser" "$tsys" "$twall" "$jobs" "$(grep -E 'tests passed|tests failed' "$build_dir/tests.log")"
fi
printf 'on 2 cores at least %.0f min (build and tests CPU / 2)\n' "$(awk "BEGIN{print ($bcpu + $tcpu) / 2 / 60}")"
