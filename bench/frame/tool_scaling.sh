#!/usr/bin/env bash
# How the tool and the frame library scale with threads, against the machine's ceiling measured
# in the same run, on an idle machine and beside k busy processes (one spinning loop each).
#
#   bash bench/frame/tool_scaling.sh [-q] [-s MIB] [-r RUNS] [-t "1 2 4 8"] [-k "0 1 2"]
#                                    [-w "c d"] [-n] [TOOL]
#
# The input is the corpus in testdata/ repeated to -s MiB (1024; -q: 256). For every busy count k
# and every thread count N (1, 2, 4, 8 and all CPUs, as far as this process may use them), both
# ways (c: a file compressed to /dev/null; d: its frame decompressed to /dev/null), the tool at
# -T N takes turns with the ceiling: N independent -T1 runs at once, each on its own 1/N of the
# input (its own frame when decompressing). The ceiling is what N CPUs give to work that needs no
# coordination at all, on this machine under its present load; the share is the tool's MB/s over
# the ceiling's. "x1" is the speed over the tool's at -T1 under the same load. Figures are medians
# of -r runs (3; -q: 1); MB/s counts 10^6 bytes of original data a second. The load average is
# printed with every table; others' work moves it, and the ceiling meets that load too.
# Then the same for the library in memory (slotpack-frame-scaling), with the input copied from
# the calls (compressing, the frame shown by compress_view and copied into the caller's output)
# and held in one buffer, unless -n.
#
# -q is the quick mode (256 MiB, 1 run, k = 0 only): about half a minute on 15 CPUs. The full run
# takes about 5 to 10 minutes there. Under `taskset -c 0-1` it measures a 2-CPU machine.
# TOOL defaults to build/release/tools/slotpack; the library's program is looked up beside it.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
size_mib=1024 runs=3 busy="0 1 2" ways="c d" counts="" library=1 quick=0 sized=0
while getopts "qs:r:t:k:w:n" opt; do
    case $opt in
        q) quick=1 ;;
        s) size_mib=$OPTARG sized=1 ;;
        r) runs=$OPTARG ;;
        t) counts=$OPTARG ;;
        k) busy=$OPTARG ;;
        w) ways=$OPTARG ;;
        n) library=0 ;;
        *) sed -n '4,5p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ "$quick" = 1 ]; then
    [ "$sized" = 1 ] || size_mib=256
    runs=1 busy=0
fi
tool=$(realpath "${1:-$root/build/release/tools/slotpack}")
scaling=$(dirname "$tool")/../bench/frame/slotpack-frame-scaling
cpus=$(nproc)
if [ -z "$counts" ]; then
    for n in 1 2 4 8; do [ "$n" -lt "$cpus" ] && counts="$counts $n"; done
    counts="$counts $cpus"
fi
work=$(mktemp -d -t slotpack-scaling.XXXXXX)
spinners=()
stop_spinners() {
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
    spinners=()
}
trap 'stop_spinners; rm -rf "$work"' EXIT

find "$root/testdata" -type f ! -name README.md -print0 | LC_ALL=C sort -z | xargs -0 cat > "$work/corpus"
size=$((size_mib << 20))
: > "$work/big"
while [ "$(stat -c %s "$work/big")" -lt "$size" ]; do cat "$work/corpus" >> "$work/big"; done
truncate -s "$size" "$work/big"
"$tool" -q -T0 -c "$work/big" > "$work/big.slp"

load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() { date +%s.%N; }

# Splits the input into n pieces (and their frames) for the ceiling at n.
make_pieces() {
    local n=$1 i from to
    rm -f "$work"/piece.*
    for ((i = 0; i < n; i++)); do
        from=$((size * i / n)) to=$((size * (i + 1) / n))
        dd if="$work/big" of="$work/piece.$i" bs=1M iflag=skip_bytes,count_bytes skip=$from \
            count=$((to - from)) status=none
        "$tool" -q -T0 -c "$work/piece.$i" > "$work/piece.$i.slp"
    done
}

# Wall seconds of one run: the tool at -T n, or (ceiling) n -T1 runs of the pieces at once.
run_tool() {
    local way=$1 n=$2 t0
    t0=$(seconds)
    if [ "$way" = c ]; then "$tool" -q -T"$n" -c "$work/big" > /dev/null
    else "$tool" -q -T"$n" -d -c "$work/big.slp" > /dev/null; fi
    echo "$(seconds) - $t0" | bc
}
run_ceiling() {
    local way=$1 n=$2 t0 i pids=()
    t0=$(seconds)
    for ((i = 0; i < n; i++)); do
        if [ "$way" = c ]; then "$tool" -q -T1 -c "$work/piece.$i" > /dev/null &
        else "$tool" -q -T1 -d -c "$work/piece.$i.slp" > /dev/null & fi
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    echo "$(seconds) - $t0" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "slotpack scaling: $cpus CPUs, ${size_mib} MiB of the corpus repeated, median of $runs runs, threads:$counts"
echo "tool: $tool"
echo
for k in $busy; do
    stop_spinners
    for ((i = 0; i < k; i++)); do
        bash -c 'while :; do :; done' &
        spinners+=($!)
    done
    for way in $ways; do
        name=compression
        [ "$way" = d ] && name=decompression
        echo "tool $name, $k busy, load average $(load) at the start"
        echo
        echo "| threads | MB/s | x1 thread | ceiling MB/s | share |"
        echo "|--:|--:|--:|--:|--:|"
        one="" best=0 best_n=""
        for n in $counts; do
            make_pieces "$n"
            tool_t=() ceil_t=()
            for ((r = 0; r < runs; r++)); do
                tool_t+=("$(run_tool "$way" "$n")")
                ceil_t+=("$(run_ceiling "$way" "$n")")
            done
            t=$(median "${tool_t[@]}") c=$(median "${ceil_t[@]}")
            [ -z "$one" ] && one=$t
            awk -v n="$n" -v t="$t" -v c="$c" -v one="$one" -v mb="$(echo "$size / 1000000" | bc -l)" \
                'BEGIN { printf "| %s | %.0f | %.2f | %.0f | %.2f |\n", n, mb / t, one / t, mb / c, c / t }'
            if awk -v x="$one" -v t="$t" -v b="$best" 'BEGIN { exit !(x / t > b) }'; then
                best=$(awk -v x="$one" -v t="$t" 'BEGIN { print x / t }') best_n=$n
            fi
        done
        echo
        # The table's rows are minutes apart, and the load moves meanwhile: the default and the
        # best count are timed again in pairs, one right after the other, and the ratio of each
        # pair counts.
        if [ "$best_n" != "$n" ]; then
            ratios=()
            for ((r = 0; r < 2 * runs + 1; r++)); do
                a=$(run_tool "$way" "$n") b=$(run_tool "$way" "$best_n")
                ratios+=("$(echo "$b / $a" | bc -l)")
            done
            awk -v r="$(median "${ratios[@]}")" -v n="$n" -v b="$best_n" -v k="${#ratios[@]}" \
                'BEGIN { printf "-T%s against -T%s, the best count, timed in %d pairs: %.2f\n", n, b, k, r }'
        else
            echo "-T$n is the best count"
        fi
        echo "load average at the end: $(load)"
        echo
    done
    if [ "$library" = 1 ]; then
        if [ -x "$scaling" ]; then
            echo "library, $k busy:"
            for calls in "" --output --held; do
                lib_ways=$(echo $ways | tr -d ' ')
                # Compression into the caller's output as well as through the view.
                if [ "$calls" = --output ]; then
                    case $lib_ways in *c*) lib_ways=c ;; *) continue ;; esac
                fi
                # shellcheck disable=SC2086
                "$scaling" --runs "$runs" --threads "$(echo $counts | tr ' ' ,)" \
                    --way "$lib_ways" $calls "$work/big"
            done
        else
            echo "($scaling not built: no library figures)"
        fi
    fi
done
