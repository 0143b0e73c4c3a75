#!/usr/bin/env bash
# Smoke runs of slotpack-bench and slotpack-limit. In slotpack-bench every codec compresses and
# decodes a few small inputs (checked against the input), whole and in blocks, and the program
# exits with status 0. Runs are kept so short that the figures mean nothing; this is no timing
# test.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset release >/dev/null
cmake --build build/release --target slotpack-bench slotpack-limit -j 4
bench=build/release/bench/codecs/slotpack-bench
"$bench" -l
tsv=$(mktemp)
trap 'rm -f "$tsv"' EXIT
"$bench" -r 1 -t 0.001 -b whole -b 4K --random 100K --tsv "$tsv" \
  compression/block.cpp compression/compress_core.cpp >/dev/null
"$bench" -r 1 -t 0.001 --alias --random 64K >/dev/null
# Every codec of the build has a row for every input and block size, none failed.
codecs=$("$bench" -l | wc -l)
rows=$(awk -F'\t' '$1 == "input" && $13 == "ok"' "$tsv" | wc -l)
[ "$rows" -eq $((codecs * 3 * 2)) ] || { echo "expected $((codecs * 6)) good rows, got $rows" >&2; exit 1; }
echo "slotpack-bench smoke run: $codecs codecs, all decoded correctly"

# slotpack-limit checks its reference decoder against the data and the items it counts in the
# peers' blocks against the data's size; it fails where either disagrees.
build/release/bench/codecs/slotpack-limit testdata/calgary/paper1 testdata/calgary/obj1 >/dev/null
echo "slotpack-limit smoke run: reference decoder and item counts agree"
