#!/usr/bin/env bash
# Installs what is missing, builds bitconv (release preset) and runs it on examples/bin.txt in
# a fresh directory, then shows what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bitconv
program="$PWD/build/release/converter/bitconv"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/bin.txt "$work/"
cd "$work"
echo "== bin.txt"
cat bin.txt
echo "== bitconv"
"$program"
echo "(exit status $?)"
echo "== rus.txt, $(wc -c <rus.txt) bytes"
od -A d -t x1 rus.txt
echo "== rus.txt as text"
cat rus.txt
