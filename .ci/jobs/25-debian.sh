#!/usr/bin/env bash
# Debian packages: builds them with the documented command (cmake --workflow --preset debian),
# fails on any error that lintian reports, installs them with apt-get, builds C and C++
# consumers against the installed files through pkg-config and CMake, runs the tool under its
# three names and imports the Python package from them, and removes them again. Cost on 2 cores:
# one build of the libraries (twice: shared and static), the tool and the Python module, about
# 2 min; lintian's install and run, about 30 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh lintian dpkg-dev file

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

rm -rf build/debian
cmake --workflow --preset debian
mapfile -t debs < <(find "$PWD/build/debian" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -ge 3 ] || { echo "debian: expected at least 3 packages, got ${#debs[@]}" >&2; exit 1; }

# lintian: errors fail the job, warnings are shown.
lintian_out=$(lintian --allow-root "${debs[@]}" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then echo "debian: lintian reports errors" >&2; exit 1; fi

packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
work=$(mktemp -d)
cleanup() {
  apt_get purge "${packages[@]}" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
apt_get install --no-install-recommends "${debs[@]}"

# The installed files, found where the system looks: no prefix is given.
fail() { echo "debian: $*" >&2; exit 1; }
pkg-config --exists --print-errors slotpack-frame
for name in consumer frame_consumer; do
  module=slotpack
  [ "$name" = frame_consumer ] && module=slotpack-frame
  # shellcheck disable=SC2046
  c++ -std=c++20 -O2 -o "$work/$name-cxx" "tests/consumer/$name.cpp" $(pkg-config --cflags --libs $module)
  # shellcheck disable=SC2046
  cc -std=c11 -O2 -o "$work/$name-c" "tests/consumer/$name.c" $(pkg-config --cflags --libs $module)
  # shellcheck disable=SC2046
  cc -std=c11 -O2 -static-libgcc -o "$work/$name-c-static" "tests/consumer/$name.c" \
    $(pkg-config --cflags $module) -Wl,-Bstatic $(pkg-config --libs-only-l --static $module | \
      sed 's/-pthread//') -Wl,-Bdynamic -pthread
  for variant in cxx c c-static; do "$work/$name-$variant"; done
  ldd "$work/$name-c-static" | grep -q libslotpack && fail "$name-c-static uses a shared slotpack"
done
cmake -S tests/consumer/c_project -B "$work/c-project" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$work/c-project"
"$work/c-project/c_consumer"
"$work/c-project/c_frame_consumer"
cmake -S tests/consumer/frame_project -B "$work/frame-project" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$work/frame-project"
"$work/frame-project/frame_consumer"

# The tool, under its three names, with its page and completions.
cd "$work"
seq 1 200000 > data
[ "$(command -v slotpack)" = /usr/bin/slotpack ] || fail "slotpack is $(command -v slotpack)"
slotpack -q data
slotpackcat data.slp | cmp - data
rm data
unslotpack -q data.slp
cmp data <(slotpack -c data | slotpack -dc)
slotpack -V | grep -qx "slotpack $(dpkg-query -W -f='${Version}' slotpack | sed 's/-[^-]*$//')"
for f in /usr/share/man/man1/slotpack.1.gz /usr/share/bash-completion/completions/slotpack \
         /usr/share/zsh/vendor-completions/_slotpack; do
  [ -s "$f" ] || fail "no $f"
done
bash -c 'source /usr/share/bash-completion/completions/slotpack && complete -p unslotpack' >/dev/null

# The Python package, from outside the source tree, through the Python that Debian's packages
# serve.
if printf '%s\n' "${packages[@]}" | grep -qx python3-slotpack; then
  /usr/bin/python3 -c "import slotpack, sys; assert '/usr/lib/python3/dist-packages' in sys.path"
  # The package's own copy, even where another is installed under /usr/local, which comes first.
  /usr/bin/python3 -S -c "import sys; sys.path.append('/usr/lib/python3/dist-packages'); import slotpack; assert slotpack.__file__.startswith('/usr/lib/python3/dist-packages/'), slotpack.__file__; assert slotpack.decompress(slotpack.compress(b'x' * 1000)) == b'x' * 1000"
fi
# The HDF5 plugin from HDF5's own plugin folder: a dataset written with the filter and read
# back through h5py, and its filter seen by h5dump.
if printf '%s\n' "${packages[@]}" | grep -qx hdf5-plugin-slotpack; then
  /usr/bin/python3 -S -c "
import sys; sys.path.append('/usr/lib/python3/dist-packages')
import h5py, numpy, slotpack.hdf5 as f
assert f.is_available()
data = numpy.arange(300000, dtype='i8') % 1000
with h5py.File('x.h5', 'w') as out:
    out.create_dataset('d', data=data, chunks=(100000,), compression=f.Slotpack())
with h5py.File('x.h5') as back:
    assert (back['d'][:] == data).all()
"
  if command -v h5dump >/dev/null; then h5dump -d /d -s 0 -c 3 x.h5 >/dev/null; fi
fi
cd "$OLDPWD"
echo "-- debian packages passed: ${packages[*]}"
