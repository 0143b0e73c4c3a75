#!/usr/bin/env bash
# Command-line speeds: the slotpack tool (one thread and all cores) beside lz4 -1 and zstd -1 on a
# large file made from the corpus. Compresses from a file to a file, decompresses to /dev/null,
# one run each, and prints MB/s of original bytes and the ratio (original / compressed).
#
#   bash bench/cli/run.sh [SIZE_MIB]        (default 256)
#
# RUNS=N times each command N times and keeps the fastest (default 1: one run).
# SLOTPACK names the tool (default: build/release/tools/slotpack, built when missing);
# SLOTPACK_CORPUS_DIR the corpus (default: testdata in the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size_mib=${1:-256}
runs=${RUNS:-1}
tool=${SLOTPACK:-$root/build/release/tools/slotpack}
corpus=${SLOTPACK_CORPUS_DIR:-$root/testdata}

if ! command -v lz4 >/dev/null || ! command -v zstd >/dev/null; then
  bash "$root/scripts/setup.sh" lz4 zstd
fi
if [ ! -x "$tool" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j 4 --target slotpack_tool >/dev/null)
fi
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus" >&2
  exit 1
fi

work=$(mktemp -d -t slotpack-cli-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
big=$work/large
# The corpus files, in a fixed order, over and over until the file is large enough.
mapfile -t files < <(find "$corpus" -type f ! -name '*.md' | LC_ALL=C sort)
target=$((size_mib << 20))
while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt "$target" ]; do
  cat "${files[@]}" >> "$big"
done
truncate -s "$target" "$big"
cat "$big" > /dev/null  # into the page cache, for every contender alike

now() { date +%s%N; }
mbps() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.0f", b / (ns / 1e9) / 1e6 }'; }

# Idle cores over one second: the machine may be shared, and the all-core figures depend on it.
idle_cores() {
  local a b
  a=$(awk '/^cpu /{ print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
  sleep 1
  b=$(awk '/^cpu /{ print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
  awk -v a="$a" -v b="$b" -v n="$(nproc)" 'BEGIN {
    split(a, x, " "); split(b, y, " "); printf "%.1f", n * (y[1] - x[1]) / (y[2] - x[2]) }'
}

printf '%s MiB from the corpus, %s cores online, %s idle before the run, fastest of %s\n' \
  "$size_mib" "$(nproc)" "$(idle_cores)" "$runs"
printf '%-22s %14s %16s %8s\n' "command" "compress MB/s" "decompress MB/s" "ratio"

# name | compress command | decompress command; both read stdin and write stdout.
run() {
  local name=$1 compress=$2 decompress=$3 out=$work/out
  local best_c=0 best_d=0 t0 t1 t2 i
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    t0=$(now)
    sh -c "$compress" < "$big" > "$out"
    t1=$(now)
    sh -c "$decompress" < "$out" > /dev/null
    t2=$(now)
    if [ "$best_c" -eq 0 ] || [ $((t1 - t0)) -lt "$best_c" ]; then best_c=$((t1 - t0)); fi
    if [ "$best_d" -eq 0 ] || [ $((t2 - t1)) -lt "$best_d" ]; then best_d=$((t2 - t1)); fi
  done
  local packed
  packed=$(stat -c %s "$out")
  printf '%-22s %14s %16s %8.3f\n' "$name" "$(mbps "$target" "$best_c")" \
    "$(mbps "$target" "$best_d")" "$(awk -v a="$target" -v b="$packed" 'BEGIN { print a / b }')"
  rm -f "$out"
}

run "slotpack -T1"   "'$tool' -q -T1 -c"  "'$tool' -q -d -T1 -c"
run "slotpack -T0"   "'$tool' -q -T0 -c"  "'$tool' -q -d -T0 -c"
run "lz4 -1"         "lz4 -q -1 -c"        "lz4 -q -d -c"
run "zstd -1 -T0"    "zstd -q -1 -T0 -c"   "zstd -q -d -c"
run "zstd -1 -T1"    "zstd -q -1 -T1 -c"   "zstd -q -d -c"
printf 'idle cores after the run: %s\n' "$(idle_cores)"
