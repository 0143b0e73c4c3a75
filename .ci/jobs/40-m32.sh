#!/usr/bin/env bash
# A 32-bit build (-m32) and the test suite but the large test, for size arithmetic that only
# breaks where pointers and size_t are 32 bits. GoogleTest is compiled for 32 bits from the
# sources that Debian's googletest package ships. The frame library, the benchmarks and the tool
# link 64-bit libraries of other projects (libxxhash, the peers) and are left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh g++-multilib googletest

build=build/m32
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSLOTPACK_WERROR=ON \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
  -DSLOTPACK_BENCH=OFF -DSLOTPACK_TOOLS=OFF -DSLOTPACK_FRAME=OFF \
  -DSLOTPACK_GTEST_SOURCE_DIR=/usr/src/googletest
if ! grep -qs 'CMAKE_CXX_SIZEOF_DATA_PTR "4"' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  echo "40-m32: the compiler does not build for 32 bits" >&2
  exit 1
fi
cmake --build "$build" -j 4
ctest --test-dir "$build" -j 4 --output-on-failure --no-tests=error --label-exclude large
