#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test suite (release build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset release
