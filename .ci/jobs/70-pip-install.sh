#!/usr/bin/env bash
# The Python package as pip installs it: `pip install .` into a fresh venv (with the system's
# packages, for numpy, numcodecs, Dask and h5py), then the package's tests run against that
# installed copy, from outside the source tree. Cost: 70 to 115 s on a shared machine with 2 to
# 4 build jobs: one build of the libraries, the module and the HDF5 filter (about 40 s), then
# the Python tests (35 to 50 s).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh python3-pip python3-venv python3-wheel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python="$work/venv/bin/python"
"$python" -m pip --disable-pip-version-check install --no-build-isolation --no-deps .

cd "$work"
"$python" -c "import slotpack, sys; assert slotpack.__file__.startswith(sys.prefix), slotpack.__file__"
SLOTPACK_CORPUS_DIR="$OLDPWD/testdata" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests"
echo "-- the installed package passed the Python tests"
