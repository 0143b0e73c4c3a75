#!/usr/bin/env python3
"""What the Python binding adds to the library, in instructions: a deterministic measure that
the load of a shared machine does not move.

Runs slotpack.block.compress and slotpack.block.decompress on every corpus file cut into calls
of each size, under valgrind's callgrind, and compares the instructions of the binding's
functions (and of pybind11's dispatcher, which calls them) with those of the library functions
inside them. Needs valgrind.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/overhead.py [files]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import corpus_files, cut, label  # noqa: E402

FUNCTIONS = {
    "dispatch": r"pybind11::cpp_function::dispatcher\(",
    "compress": r"slotpack_python::\(anonymous namespace\)::block_compress\(",
    "decompress": r"slotpack_python::\(anonymous namespace\)::block_decompress\(",
    "library compress": r"slotpack::compress_block\(",
    "library decompress": r"slotpack::decompress_block_checked\(",
}


def probe(size, files):
    """The measured program: one compress and one decompress of every call."""
    import slotpack.block

    pieces = cut([Path(f) for f in files], size)
    blocks = [slotpack.block.compress(p) for p in pieces]
    for block in blocks:
        slotpack.block.decompress(block)


def inclusive_counts(out_file):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", out_file],
                          stdout=subprocess.PIPE, text=True, check=True).stdout
    counts = {}
    for line in text.splitlines():
        for name, pattern in FUNCTIONS.items():
            if name not in counts and re.search(pattern, line):
                counts[name] = int(line.split()[0].replace(",", ""))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="files or folders (default: testdata/)")
    parser.add_argument("--sizes", default="1048576,4096", help="call sizes in bytes")
    parser.add_argument("--probe", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    files = [str(f) for f in corpus_files(args.files)]
    if args.probe:
        probe(args.probe, files)
        return

    print("| Calls | calls | binding + dispatch, instructions per call: compress "
          "| decompress | share of the call: compress | decompress |")
    print("|:--|--:|--:|--:|--:|--:|")
    for size in (int(s) for s in args.sizes.split(",")):
        with tempfile.TemporaryDirectory() as scratch:
            out_file = os.path.join(scratch, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                            sys.executable, __file__, "--probe", str(size)] + files,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            counts = inclusive_counts(out_file)
        calls = len(cut([Path(f) for f in files], size))
        binding = {d: counts[d] - counts["library " + d] for d in ("compress", "decompress")}
        dispatch = counts["dispatch"] - counts["compress"] - counts["decompress"]
        per_call = {d: (binding[d] + dispatch / 2) / calls for d in binding}
        share = {d: 100 * per_call[d] / (counts[d] / calls + dispatch / 2 / calls)
                 for d in binding}
        print(f"| {label(size)} | {calls} | {per_call['compress']:.0f} | "
              f"{per_call['decompress']:.0f} | {share['compress']:.3f}% | "
              f"{share['decompress']:.3f}% |")


if __name__ == "__main__":
    main()
