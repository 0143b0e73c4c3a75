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

sources=(
  "$root"/compression/block.cpp "$root"/compression/c_api.cpp "$root"/compression/compress_core.cpp
  "$root"/frame/*.cpp
  "$here"/wasm/exports.cpp
)
flags=(
  -std=c++20 -O3 -DNDEBUG -DXXH_INLINE_ALL -fno-rtti -include "$here/wasm/compat.h"
  -Wall -Wextra -Werror
  -I"$root/compression/include" -I"$root/compression" -I"$root/frame/include" -I"$root/frame"
  -isystem "$work/include"
  --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=1MB -sMAXIMUM_MEMORY=4GB
  -sTOTAL_STACK=256KB -sFILESYSTEM=0 -sMALLOC=emmalloc
  # read_at is the loader's import; the check below keeps every other symbol defined.
  -sERROR_ON_UNDEFINED_SYMBOLS=0
)

# The module may import only what the package's loader gives (src/wasm.js).
check_imports() {
  "${NODE:-node}" -e '
    const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
    const known = ["env.read_at", "env.emscripten_notify_memory_growth", "wasi_snapshot_preview1.proc_exit"];
    const extra = WebAssembly.Module.imports(m).map((i) => `${i.module}.${i.name}`).filter((n) => !known.includes(n));
    if (extra.length) { console.error(`unexpected imports: ${extra}`); process.exit(1); }' "$1"
}

build() {  # NAME EXTRA-FLAGS...
  local name=$1
  shift
  "$emxx" "${flags[@]}" "$@" -o "$work/$name" "${sources[@]}" 2>&1 | grep -v "undefined symbol: read_at" >&2 || true
  [ -f "$work/$name" ] || { echo "build.sh: $name was not built" >&2; exit 1; }
  check_imports "$work/$name"
  mv "$work/$name" "$out/$name"
}
build slotpack.wasm
build slotpack-simd.wasm -msimd128
ls -l "$out"/slotpack*.wasm
