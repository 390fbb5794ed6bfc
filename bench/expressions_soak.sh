#!/bin/sh
# The expression soak: PROGRAMS random programs (default 50,000) over three
# processes, in the build (default build) configured with the benchmarks.
#   bench/expressions_soak.sh [build-dir] [programs] [every]
# e.g. bench/expressions_soak.sh build-sanitize 50000 under the sanitizers.
set -e
BUILD=${1:-build}
PROGRAMS=${2:-50000}
cmake -S . -B "$BUILD" -DSELVARANT_BENCH=ON > /dev/null
cmake --build "$BUILD" -j 3 --target expressions_soak
PART=$((PROGRAMS / 3))
status=0
pids=""
for seed in 1 2 3; do
    "$BUILD/bench/expressions_soak" $seed $PART $3 > "$BUILD/expressions_soak.$seed.txt" &
    pids="$pids $!"
done
for pid in $pids; do
    wait $pid || status=1
done
cat "$BUILD"/expressions_soak.[123].txt
exit $status
