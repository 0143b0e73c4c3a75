#!/usr/bin/env bash
# Packaging check: installs the libraries (static, then shared) into a temporary prefix with the
# tests off, and builds and runs a small consumer of the block library and one of the frame
# library against each install, in C++ and in C, once through find_package(slotpack
# [COMPONENTS frame]) and once through pkg-config (slotpack, slotpack-frame; --static for the
# static install). The C consumers' CMake project enables C alone. About 40 s on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for linkage in static shared; do
  echo "-- slotpack installed as a $linkage library"
  shared=OFF
  [ "$linkage" = shared ] && shared=ON
  build="$work/$linkage/build"
  prefix="$work/$linkage/prefix"

  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSLOTPACK_WERROR=ON \
    -DSLOTPACK_TESTS=OFF -DSLOTPACK_BENCH=OFF -DSLOTPACK_TOOLS=OFF -DSLOTPACK_PYTHON=OFF \
    -DSLOTPACK_JS=OFF -DSLOTPACK_HDF5=OFF \
    -DBUILD_SHARED_LIBS="$shared"
  cmake --build "$build" -j 4
  # The prefix is given at install time only: the installed files must not depend on the
  # prefix that was configured.
  cmake --install "$build" --prefix "$prefix"

  libdir=$(dirname "$(find "$prefix" -name slotpack.pc -path '*/pkgconfig/*')")/..
  libdir=$(cd "$libdir" && pwd)
  fail() { echo "install check: $*" >&2; exit 1; }
  if [ "$linkage" = static ]; then
    [ -f "$libdir/libslotpack.a" ] || fail "no libslotpack.a"
    if compgen -G "$libdir/libslotpack.so*" >/dev/null; then fail "shared library in a static install"; fi
  else
    [ -e "$libdir/libslotpack.so" ] || fail "no libslotpack.so"
    [ ! -e "$libdir/libslotpack.a" ] || fail "static library in a shared install"
  fi

  # Through the CMake package.
  cmake -S tests/consumer/project -B "$work/$linkage/cmake-consumer" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$work/$linkage/cmake-consumer"
  "$work/$linkage/cmake-consumer/consumer"

  # Through pkg-config.
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  pkg-config --exists --print-errors slotpack
  static_flag=""
  [ "$linkage" = static ] && static_flag="--static"
  # shellcheck disable=SC2046
  c++ -std=c++20 -O2 -o "$work/$linkage/pc-consumer" tests/consumer/consumer.cpp \
    $(pkg-config --cflags slotpack) $(pkg-config --libs $static_flag slotpack)
  LD_LIBRARY_PATH="$libdir" "$work/$linkage/pc-consumer"

  # The frame library, both ways.
  cmake -S tests/consumer/frame_project -B "$work/$linkage/cmake-frame-consumer" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$work/$linkage/cmake-frame-consumer"
  LD_LIBRARY_PATH="$libdir" "$work/$linkage/cmake-frame-consumer/frame_consumer"
  pkg-config --exists --print-errors slotpack-frame
  # shellcheck disable=SC2046
  c++ -std=c++20 -O2 -o "$work/$linkage/pc-frame-consumer" tests/consumer/frame_consumer.cpp \
    $(pkg-config --cflags slotpack-frame) $(pkg-config --libs $static_flag slotpack-frame)
  LD_LIBRARY_PATH="$libdir" "$work/$linkage/pc-frame-consumer"

  # C alone, both ways: a static library must bring the C++ run-time with it.
  cmake -S tests/consumer/c_project -B "$work/$linkage/cmake-c-consumer" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$work/$linkage/cmake-c-consumer"
  LD_LIBRARY_PATH="$libdir" "$work/$linkage/cmake-c-consumer/c_consumer"
  LD_LIBRARY_PATH="$libdir" "$work/$linkage/cmake-c-consumer/c_frame_consumer"
  for name in consumer frame_consumer; do
    module=slotpack
    [ "$name" = frame_consumer ] && module=slotpack-frame
    # shellcheck disable=SC2046
    cc -std=c11 -O2 -o "$work/$linkage/pc-c-$name" "tests/consumer/$name.c" \
      $(pkg-config --cflags $module) $(pkg-config --libs $static_flag $module)
    LD_LIBRARY_PATH="$libdir" "$work/$linkage/pc-c-$name"
  done

  # The consumer is linked the way the install says: with or without the shared library.
  if LD_LIBRARY_PATH="$libdir" ldd "$work/$linkage/pc-consumer" | grep -q libslotpack.so; then
    [ "$linkage" = shared ] || fail "the static consumer needs libslotpack.so"
  else
    [ "$linkage" = static ] || fail "the shared consumer does not use libslotpack.so"
  fi
done
echo "-- install check passed"
