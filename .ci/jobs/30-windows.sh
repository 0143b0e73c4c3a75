#!/usr/bin/env bash
# The Windows build of bitconv: cross-compiled with mingw-w64, then the converter's behaviour
# tests (built natively) run against bitconv.exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 wine

cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DSLOTPACK_CONVERTER_ONLY=ON -DSLOTPACK_WERROR=ON
cmake --build build/mingw --target bitconv
cmake --preset release >/dev/null
cmake --build --preset release --target bitconv_program_test

# A Wine of its own, quiet, without the helpers that would open windows or ask for Mono and
# Gecko. Its server and services start before the first test: started from inside a test they
# would inherit the test's output pipes and keep the test runner waiting.
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=;mshtml="
trap 'wineserver -k || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

export BITCONV="$PWD/build/mingw/converter/bitconv.exe"
export BITCONV_RUNNER=wine
ctest --test-dir build/release -L converter -R '^bitconv\.Program' -j 4 --output-on-failure
