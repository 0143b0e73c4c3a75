#!/usr/bin/env python3
"""Speed of the slotpack Python package beside the Python packages of LZ4, zstd and Snappy.

Every corpus file is cut into calls of one size (1 MiB and 4 KiB by default), and each codec
compresses and decompresses every call on its own; MB/s counts original bytes (10^6 per
second), best and median of the runs; the ratio is compressed / original. Every decoded call
is compared with its input. A second table gives the time of one call on 16 bytes, the cost of
a call itself. The C++ library is measured in the same run by slotpack-bench (its checked
decoder, as slotpack.block uses), so that the ratios between the two are of one moment of a
shared machine. A last table runs slotpack.block.compress in several Python threads at once.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/bench.py [--pin CPU] [files]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def codecs():
    """(name, compress, decompress) of every codec whose package is installed."""
    import slotpack
    import slotpack.block

    found = [
        ("slotpack.block", slotpack.block.compress, slotpack.block.decompress),
        ("slotpack frame", slotpack.compress, slotpack.decompress),
        ("slotpack frame, no checksum",
         lambda d: slotpack.compress(d, content_checksum=False), slotpack.decompress),
    ]
    try:
        import lz4.block
        import lz4.frame
        found.append(("lz4.block", lz4.block.compress, lz4.block.decompress))
        found.append(("lz4.frame", lz4.frame.compress, lz4.frame.decompress))
    except ImportError:
        pass
    try:
        import zstandard
        compressor, decompressor = zstandard.ZstdCompressor(level=1), zstandard.ZstdDecompressor()
        found.append(("zstandard level 1", compressor.compress, decompressor.decompress))
    except ImportError:
        pass
    try:
        import snappy
        found.append(("snappy", snappy.compress, snappy.uncompress))
    except ImportError:
        pass
    return found


def corpus_files(paths):
    if not paths:
        paths = [Path(os.environ.get("SLOTPACK_CORPUS_DIR") or ROOT / "testdata")]
    files = []
    for path in map(Path, paths):
        if path.is_dir():
            files += sorted(p for p in path.rglob("*") if p.is_file() and p.name != "README.md")
        else:
            files.append(path)
    return files


def cut(files, size):
    pieces = []
    for path in files:
        data = path.read_bytes()
        pieces += [data[i:i + size] for i in range(0, len(data), size)]
    return pieces


def timed(function, inputs, runs, least):
    """MB/s of `function` over all `inputs` (counted as `original` bytes): best and median."""
    rates = []
    for _ in range(runs):
        passes, start = 0, time.perf_counter()
        while True:
            for item in inputs:
                function(item)
            passes += 1
            elapsed = time.perf_counter() - start
            if elapsed >= least:
                break
        rates.append(passes / elapsed)
    return max(rates), statistics.median(rates)


def measure(name, compress, decompress, pieces, runs, least):
    original = sum(len(p) for p in pieces)
    blocks = [compress(p) for p in pieces]
    for piece, block in zip(pieces, blocks):
        if decompress(block) != piece:
            raise SystemExit(f"{name}: a call does not decode to its input")
    c_best, c_median = timed(compress, pieces, runs, least)
    d_best, d_median = timed(decompress, blocks, runs, least)
    return {"ratio": 100 * sum(len(b) for b in blocks) / original,
            "compress": (c_best * original / 1e6, c_median * original / 1e6),
            "decompress": (d_best * original / 1e6, d_median * original / 1e6)}


def per_call(compress, decompress, runs):
    """Nanoseconds of one call on 16 bytes: median of the runs."""
    data = bytes(range(16))
    block = compress(data)
    rates_c = timed(compress, [data] * 1000, runs, 0.05)
    rates_d = timed(decompress, [block] * 1000, runs, 0.05)
    return 1e9 / (rates_c[1] * 1000), 1e9 / (rates_d[1] * 1000)


def cxx_rows(bench, sizes, runs, least, pin, paths):
    """The slotpack-bench totals of the checked decoder: {size: row}."""
    with tempfile.NamedTemporaryFile(suffix=".tsv") as tsv:
        command = [str(bench), "-c", "slotpack-checked", "-r", str(runs), "-t", str(least),
                   "--tsv", tsv.name]
        for size in sizes:
            command += ["-b", label(size)]
        if pin is not None:
            command += ["--pin", str(pin)]
        subprocess.run(command + [str(p) for p in paths], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        rows = {}
        for line in Path(tsv.name).read_text().splitlines():
            fields = line.split("\t")
            if fields[0] == "total":
                rows[fields[1]] = {"ratio": float(fields[7]),
                                   "compress": (float(fields[8]), float(fields[9])),
                                   "decompress": (float(fields[10]), float(fields[11]))}
        return rows


def label(size):
    return f"{size >> 20}M" if size % (1 << 20) == 0 else f"{size >> 10}K"


def threads_table(pieces, counts, least):
    import slotpack.block

    print("\n| Python threads | slotpack.block.compress MB/s | speed-up |")
    print("|--:|--:|--:|")
    original = sum(len(p) for p in pieces)
    single = None
    for count in counts:
        done = [0] * count

        def work(i):
            start = time.perf_counter()
            while time.perf_counter() - start < least:
                for piece in pieces:
                    slotpack.block.compress(piece)
                done[i] += 1

        threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        rate = sum(done) * original / (time.perf_counter() - start) / 1e6
        single = single or rate
        print(f"| {count} | {rate:.0f} | {rate / single:.2f}x |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="files or folders (default: testdata/)")
    parser.add_argument("--pin", type=int, help="run on this CPU only (threads: from it on)")
    parser.add_argument("-r", "--runs", type=int, default=5, help="timed runs per figure")
    parser.add_argument("-t", "--least", type=float, default=0.3,
                        help="least seconds of one run")
    parser.add_argument("--sizes", default="1048576,4096", help="call sizes in bytes")
    parser.add_argument("--cxx", default=str(ROOT / "build/release/bench/codecs/slotpack-bench"),
                        help="slotpack-bench of the same build ('' to leave it out)")
    parser.add_argument("--threads", default="1,2,4", help="Python thread counts")
    args = parser.parse_args()

    files = corpus_files(args.files)
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.pin is not None:
        os.sched_setaffinity(0, {args.pin})
    import slotpack
    print(f"slotpack {slotpack.__version__}, Python {sys.version.split()[0]}; {len(files)} files, "
          f"{sum(p.stat().st_size for p in files)} bytes; best and median of {args.runs} runs of "
          f"at least {args.least} s" + (f"; CPU {args.pin}" if args.pin is not None else ""))

    found = codecs()
    cxx = {}
    if args.cxx and Path(args.cxx).exists():
        cxx = cxx_rows(args.cxx, sizes, args.runs, args.least, args.pin, files)
    for size in sizes:
        pieces = cut(files, size)
        print(f"\n### Calls of {label(size)} ({len(pieces)} calls)\n")
        print("| Codec | Ratio | Compression MB/s best | median "
              "| Decompression MB/s best | median |")
        print("|:--|--:|--:|--:|--:|--:|")
        rows = [(name, measure(name, c, d, pieces, args.runs, args.least))
                for name, c, d in found]
        if label(size) in cxx:
            rows.append(("C++ library, checked (slotpack-bench)", cxx[label(size)]))
        for name, row in rows:
            print(f"| {name} | {row['ratio']:.2f}% | {row['compress'][0]:.0f} | "
                  f"{row['compress'][1]:.0f} | {row['decompress'][0]:.0f} | "
                  f"{row['decompress'][1]:.0f} |")
        by_name = dict(rows)
        if label(size) in cxx:
            py, ref = by_name["slotpack.block"], cxx[label(size)]
            print(f"\nslotpack.block / C++ (medians): compression "
                  f"{py['compress'][1] / ref['compress'][1]:.3f}, decompression "
                  f"{py['decompress'][1] / ref['decompress'][1]:.3f}")
        if "lz4.block" in by_name:
            py, lz = by_name["slotpack.block"], by_name["lz4.block"]
            print(f"slotpack.block / lz4.block (medians): compression "
                  f"{py['compress'][1] / lz['compress'][1]:.3f}, decompression "
                  f"{py['decompress'][1] / lz['decompress'][1]:.3f}")

    print("\n### One call on 16 bytes\n")
    print("| Codec | compress ns | decompress ns |")
    print("|:--|--:|--:|")
    for name, c, d in found:
        c_ns, d_ns = per_call(c, d, args.runs)
        print(f"| {name} | {c_ns:.0f} | {d_ns:.0f} |")

    counts = [int(n) for n in args.threads.split(",") if n]
    if counts:
        if args.pin is not None:
            os.sched_setaffinity(0, set(range(args.pin, args.pin + max(counts))))
        threads_table(cut(files, 1 << 20), counts, args.least)


if __name__ == "__main__":
    main()
