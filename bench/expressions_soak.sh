#!/bin/sh
# The expression soak: PROGRAMS random programs (default 50,000) over three
# processes, in the build (default build) configured with the benchmarks.
#   bench/expressions_soak.sh [build-dir] [programs] [known|every] [other-build-dir]
# e.g. bench/expressions_soak.sh build-sanitize 50000 under the sanitizers.
# Each program's outcome and value are written to BUILD/expressions_soak.SEED.values;
# given another build whose soak ran (a seed's programs are the same whatever
# their count), the programs both ran whose engine values differ between the two builds
# are counted: release against sanitize.
set -e
BUILD=${1:-build}
PROGRAMS=${2:-50000}
SHAPES=${3:-known}
OTHER=$4
cmake -S . -B "$BUILD" -DSELVARANT_BENCH=ON > /dev/null
cmake --build "$BUILD" -j 3 --target expressions_soak
PART=$((PROGRAMS / 3))
status=0
pids=""
for seed in 1 2 3; do
    "$BUILD/bench/expressions_soak" $seed $PART "$SHAPES" "$BUILD/expressions_soak.$seed.values" \
        > "$BUILD/expressions_soak.$seed.txt" &
    pids="$pids $!"
done
for pid in $pids; do
    wait $pid || status=1
done
cat "$BUILD"/expressions_soak.[123].txt
if [ -n "$OTHER" ]; then
    for seed in 1 2 3; do
        mine="$BUILD/expressions_soak.$seed.values" theirs="$OTHER/expressions_soak.$seed.values"
        n=$(wc -l < "$mine")
        [ "$(wc -l < "$theirs")" -ge "$n" ] || n=$(wc -l < "$theirs")
        # what the engine gave, without the verdict: that also reads exprtk alone,
        # whose unwritten elements hold what each build's allocator left there
        head -n "$n" "$mine" | cut -d' ' -f2- > "$BUILD/expressions_soak.mine"
        head -n "$n" "$theirs" | cut -d' ' -f2- > "$BUILD/expressions_soak.theirs"
        differ=$(diff "$BUILD/expressions_soak.mine" "$BUILD/expressions_soak.theirs" | grep -c '^<' || true)
        echo "seed $seed: of $n programs both ran, $differ differ between $BUILD and $OTHER"
        [ "$differ" = 0 ] || status=1
    done
    rm -f "$BUILD/expressions_soak.mine" "$BUILD/expressions_soak.theirs"
fi
exit $status
