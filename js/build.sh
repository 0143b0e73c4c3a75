#!/usr/bin/env bash
# Builds the WebAssembly modules of the package with emscripten (em++ on PATH, or EMXX):
# dist/slotpack.wasm, and dist/slotpack-simd.wasm for engines with WebAssembly SIMD. Both hold
# the block and frame libraries and the exports of wasm/exports.cpp, for one thread, with no
# JavaScript runtime of emscripten's: the package's own loader gives the few imports.
# xxHash comes from the system's xxhash.h, compiled in whole (XXH_INLINE_ALL).
# Usage: js/build.sh [OUTPUT_DIR]   (default: js/dist)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$here/dist}
emxx=${EMXX:-em++}
mkdir -p "$out"

# xxhash.h alone, in a folder of its own: the system's include folder would bring its C library
# headers before emscripten's.
xxhash_dir=$(pkg-config --variable=includedir libxxhash 2>/dev/null || echo /usr/include)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/include"
cp "$xxhash_dir/xxhash.h" "$work/include/xxhash.h"

# The libraries' sources (the block library's training program aside) and the exports.
sources=()
for source in "$root"/compression/*.cpp "$root"/frame/*.cpp "$here"/wasm/exports.cpp; do
  [ "$(basename "$source")" = pgo_train.cpp ] || sources+=("$source")
done
compile_flags=(
  -std=c++20 -O3 -DNDEBUG -DXXH_INLINE_ALL -fno-rtti -include "$here/wasm/compat.h"
  -Wall -Wextra -Werror
  -I"$root/compression/include" -I"$root/compression" -I"$root/frame/include" -I"$root/frame"
  -isystem "$work/include"
)
link_flags=(
  -O3 --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=1MB
  -sMAXIMUM_MEMORY=4GB -sTOTAL_STACK=256KB -sFILESYSTEM=0 -sMALLOC=emmalloc
  # read_at and advise_at are the loader's imports; check_imports below keeps every other
  # symbol defined.
  -sERROR_ON_UNDEFINED_SYMBOLS=0
)
# WebAssembly SIMD where it measures faster: the decoder and the checksums gain from 16-byte
# loads and stores, the compressor loses (its 4-byte probes gain nothing and its code grows), so
# the SIMD module takes the compressors of the plain one.
no_simd=(compress_core.cpp compress_lazy.cpp)

object_of() {  # SOURCE VARIANT
  echo "$work/$2/$(basename "$(dirname "$1")")-$(basename "$1").o"
}

# Compiles in the background, at most JOBS (default: the CPUs, up to 4) at a time.
jobs_max=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs_max" -le 4 ] || jobs_max=4
compile() {  # SOURCE VARIANT EXTRA-FLAGS...
  local source=$1 variant=$2
  shift 2
  mkdir -p "$work/$variant"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
  "$emxx" "${compile_flags[@]}" "$@" -c "$source" -o "$(object_of "$source" "$variant")" &
}

# The module may import only what the package's loader gives (src/wasm.js).
check_imports() {
  "${NODE:-node}" -e '
    const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
    const known = ["env.read_at", "env.advise_at", "env.emscripten_notify_memory_growth", "wasi_snapshot_preview1.proc_exit"];
    const extra = WebAssembly.Module.imports(m).map((i) => `${i.module}.${i.name}`).filter((n) => !known.includes(n));
    if (extra.length) { console.error(`unexpected imports: ${extra}`); process.exit(1); }' "$1"
}

link() {  # NAME OBJECTS...
  local name=$1
  shift
  "$emxx" "${link_flags[@]}" -o "$work/$name" "$@" 2>&1 | grep -Ev "undefined symbol: (read_at|advise_at)" >&2 || true
  [ -f "$work/$name" ] || { echo "build.sh: $name was not built" >&2; exit 1; }
  check_imports "$work/$name"
  mv "$work/$name" "$out/$name"
}

plain=() simd=()
for source in "${sources[@]}"; do
  compile "$source" plain
  plain+=("$(object_of "$source" plain)")
  if [[ " ${no_simd[*]} " == *" $(basename "$source") "* ]]; then
    simd+=("$(object_of "$source" plain)")
  else
    compile "$source" simd -msimd128
    simd+=("$(object_of "$source" simd)")
  fi
done
# Every compilation must have succeeded.
for pid in $(jobs -p); do wait "$pid" || { echo "build.sh: a compilation failed" >&2; exit 1; }; done
for object in "${plain[@]}" "${simd[@]}"; do
  [ -f "$object" ] || { echo "build.sh: $object was not built" >&2; exit 1; }
done
link slotpack.wasm "${plain[@]}"
link slotpack-simd.wasm "${simd[@]}"
ls -l "$out"/slotpack*.wasm
