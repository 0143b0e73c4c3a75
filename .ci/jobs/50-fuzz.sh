#!/usr/bin/env bash
# Fuzzes each target for 60 seconds from its committed seed corpus with a clang build
# (libFuzzer, ASan, UBSan). A crash, a sanitizer report or a broken check fails the job; the
# input that caused it is left in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh clang libclang-rt-14-dev

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSLOTPACK_FUZZ=ON -DSLOTPACK_WERROR=ON \
  -DSLOTPACK_TESTS=OFF -DSLOTPACK_BENCH=OFF -DSLOTPACK_TOOLS=OFF
targets=(round_trip decompress_checked compress_bound decompress_frame frame_round_trip)
cmake --build "$build" -j 4 --target "${targets[@]/#/fuzz_}"

declare -A seeds=([round_trip]=data [decompress_checked]=blocks [compress_bound]=data
  [decompress_frame]=frames [frame_round_trip]=data)
mkdir -p "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch folder, so the committed seeds stay as they are.
  work="$build/fuzzing-corpus/$target"
  rm -rf "$work" && mkdir -p "$work"
  "$build/fuzz/fuzz_$target" -max_total_time=60 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" "fuzz/corpus/${seeds[$target]}" \
    >"$build/$target.log" 2>&1 &
  pids+=("$!")
done

status=0
i=0
for target in "${targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz $target: ok, $(grep -m1 stat::number_of_executed_units "$build/$target.log" | awk '{print $2}') executions"
  else
    echo "fuzz $target: FAILED"
    tail -n 60 "$build/$target.log"
    status=1
  fi
  i=$((i + 1))
done
exit $status
