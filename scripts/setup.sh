#!/usr/bin/env bash
# Installs the Debian packages that building and testing slotpack needs, when any is missing.
# Extra packages for one job can be named as arguments.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libxxhash-dev libcli11-dev
          liblz4-dev libsnappy-dev liblzo2-dev libzstd-dev python3 strace
          pybind11-dev python3-pybind11 python3-dev python3-numpy python3-zarr python3-numcodecs
          python3-dask python3-distributed python3-pytest python3-lz4 python3-zstandard
          python3-snappy python3-pandas python3-fsspec python3-mypy python3-pip python3-venv
          python3-wheel libhdf5-dev python3-h5py hdf5-tools "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
