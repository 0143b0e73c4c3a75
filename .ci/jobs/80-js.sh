#!/usr/bin/env bash
# The JavaScript package: installs emscripten and Chromium (Debian's) and the npm development
# dependencies from the lockfile, builds the WebAssembly modules, runs the node:test suite and
# the same suite in headless Chromium (CTest label js), then packs the package with npm pack and
# imports the packed tarball in a project of its own. Costs about 3 to 4 minutes on 2 cores,
# most of it the two Debian packages (some 230 MB to fetch); the build of the modules takes
# about 30 s and the tests about 30 s.
set -euo pipefail
cd "$(dirname "$0")/../.."

extra=(emscripten chromium)
command -v npm >/dev/null || extra+=(nodejs npm)
bash scripts/setup.sh "${extra[@]}"

(cd js && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset release -DSLOTPACK_JS=ON >/dev/null
cmake --build build/release -j 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ctest --test-dir build/release -L js --output-on-failure -j 2 | tee "$work/ctest.log"
# Both suites ran: the browser suite exits 77 (a skip) without Chromium or puppeteer-core.
for suite in node browser; do
  grep -Eq "js\.$suite \.+ +Passed" "$work/ctest.log" || { echo "js.$suite did not pass" >&2; exit 1; }
done

(cd js && npm pack --pack-destination "$work" --loglevel=error >/dev/null)
tarball=$(ls "$work"/slotpack-*.tgz)
tar -tzf "$tarball" | grep -q 'package/dist/slotpack.wasm' || { echo "npm pack left out the module" >&2; exit 1; }
mkdir "$work/consumer"
(cd "$work/consumer" && npm init -y >/dev/null && npm install --no-audit --no-fund --offline "$tarball" >/dev/null)
(cd "$work/consumer" && node --input-type=module -e '
  import { compress, decompress } from "slotpack";
  import { SlotpackCodec } from "slotpack/zarr";
  const text = "installed from the tarball ".repeat(100);
  const data = new TextEncoder().encode(text);
  const codec = new SlotpackCodec();
  const same = (bytes) => new TextDecoder().decode(bytes) === text;
  if (!same(decompress(compress(data))) || !same(codec.decode(codec.encode(data)))) process.exit(1);
  console.log("the packed package imports and round-trips");')
