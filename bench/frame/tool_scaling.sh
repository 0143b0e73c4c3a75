#!/usr/bin/env bash
# The tool's speed-up on all cores against one thread, as a new user would see it: a 2 GiB input
# made from testdata/, compressed and decompressed to /dev/null with -T1 and -T N, each timed
# RUNS times in turn (medians printed, with the load average before and after). Then the
# machine's own ceiling: N independent -T1 compressions of a 256 MiB piece at once, against one.
#
#   bench/frame/tool_scaling.sh [TOOL [THREADS [RUNS]]]
#
# TOOL defaults to build/release/tools/slotpack, THREADS to every CPU, RUNS to 5. The inputs go
# into a temporary folder that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$(realpath "${1:-$root/build/release/tools/slotpack}")
threads=${2:-$(nproc)}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "$root/testdata" -type f ! -name README.md -print0 | sort -z | xargs -0 cat > "$work/corpus"
size=$((2 << 30))
: > "$work/big"
while [ "$(stat -c %s "$work/big")" -lt "$size" ]; do cat "$work/corpus" >> "$work/big"; done
truncate -s "$size" "$work/big"
head -c $((256 << 20)) "$work/big" > "$work/piece"
"$tool" -q -T0 -c "$work/big" > "$work/big.slp"

# Prints the median of the wall seconds of the command, run $runs times.
median() {
    for _ in $(seq "$runs"); do
        /usr/bin/time -f %e "$@" 2>&1 > /dev/null | tail -1
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $threads threads; median of $runs runs"
for way in "-c $work/big" "-d -c $work/big.slp"; do
    # shellcheck disable=SC2086
    one=$(median "$tool" -T1 $way)
    # shellcheck disable=SC2086
    all=$(median "$tool" -T"$threads" $way)
    name="compress"
    [ "${way%% *}" = -d ] && name="decompress"
    awk -v n="$name" -v a="$one" -v b="$all" -v t="$threads" \
        'BEGIN { printf "%-10s  -T1 %6.2f s  -T%s %6.2f s  speed-up %5.2fx\n", n, a, t, b, a / b }'
done

one=$(median "$tool" -T1 -c "$work/piece")
all=$(median sh -c "for i in \$(seq $threads); do '$tool' -T1 -c '$work/piece' > /dev/null & done; wait")
awk -v a="$one" -v b="$all" -v t="$threads" \
    'BEGIN { printf "ceiling     %s independent -T1 runs at once: %.2fx the work of one in its time\n", t, t * a / b }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
