#!/usr/bin/env python3
"""One large log read by many Dask workers: slotpack.dask.read_text on an indexed .slp file
against dask.bag.read_text on the same text uncompressed (both cut into partitions of one
size) and against dask.bag.read_text on the .slp and on a gzip file (one partition each, as
Dask reads every compressed file). Each run counts the lines that hold " ERROR " on a local
cluster of worker processes; the readers take turns round by round, and the table gives the
median and best wall time of each, the text's MB/s (10^6 bytes per second) and the file sizes.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/dask_split.py \\
        [--size-mb 512] [--workers 4] [--blocksize-mb 32] [--rounds 5]
"""

import argparse
import gzip
import os
import random
import statistics
import sys
import tempfile
import time
from pathlib import Path

import dask.bag
import distributed

import slotpack
import slotpack.dask


def make_log(path, size):
    rng = random.Random(7)
    hosts = [f"host{i:02d}" for i in range(40)]
    paths = ["/api/items", "/api/users", "/login", "/static/app.js", "/search?q=slots"]
    with open(path, "w", encoding="utf-8") as f:
        written, i = 0, 0
        while written < size:
            level = "ERROR" if rng.random() < 0.02 else "INFO"
            line = (f"2026-12-20T{i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d}.{i % 1000:03d}"
                    f" {rng.choice(hosts)} {level} GET {rng.choice(paths)} {rng.randrange(200, 504)}"
                    f" {rng.randrange(1, 5000)}ms id={rng.getrandbits(48):012x}\n")
            f.write(line)
            written += len(line)
            i += 1


def errors(bag):
    return bag.filter(lambda line: " ERROR " in line).count()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size-mb", type=int, default=512)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--blocksize-mb", type=int, default=32)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-gzip", action="store_true", help="leave out the gzip reader")
    args = parser.parse_args()
    blocksize = args.blocksize_mb << 20

    with tempfile.TemporaryDirectory(prefix="slotpack-dask-") as work:
        plain = Path(work) / "service.log"
        make_log(plain, args.size_mb * 10**6)
        text = plain.read_bytes()
        slp = Path(work) / "service.log.slp"
        with slotpack.open(slp, "wb", threads=0) as f:
            f.write(text)
        gz = Path(work) / "service.log.gz"
        if not args.no_gzip:
            with gzip.open(gz, "wb", compresslevel=6) as f:
                f.write(text)
        expected = text.count(b" ERROR ")
        del text
        readers = {
            "plain, dask.bag.read_text": lambda: dask.bag.read_text(str(plain), blocksize=blocksize),
            "slp, slotpack.dask.read_text": lambda: slotpack.dask.read_text(str(slp),
                                                                           blocksize=blocksize),
            "slp, dask.bag.read_text": lambda: dask.bag.read_text(str(slp)),
        }
        if not args.no_gzip:
            readers["gz, dask.bag.read_text"] = lambda: dask.bag.read_text(str(gz))
        sizes = {"plain": plain.stat().st_size, "slp": slp.stat().st_size,
                 "gz": gz.stat().st_size if gz.exists() else 0}

        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                      processes=True, host="127.0.0.1", dashboard_address=None,
                                      worker_dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(args.workers)
            times = {name: [] for name in readers}
            partitions = {}
            for _ in range(args.rounds):
                for name, make in readers.items():
                    start = time.perf_counter()
                    bag = make()
                    partitions[name] = bag.npartitions
                    found = client.compute(errors(bag)).result()
                    times[name].append(time.perf_counter() - start)
                    if found != expected:
                        sys.exit(f"{name}: {found} error lines, not {expected}")

        print(f"{args.size_mb} MB of log text, {args.workers} worker processes, "
              f"partitions of {args.blocksize_mb} MiB, {args.rounds} rounds, "
              f"{os.cpu_count()} CPUs")
        print(f"file sizes: plain {sizes['plain']}, slp {sizes['slp']} "
              f"({sizes['slp'] / sizes['plain']:.3f}), gz {sizes['gz']}"
              + (f" ({sizes['gz'] / sizes['plain']:.3f})" if sizes["gz"] else ""))
        print(f"{'reader':32} {'partitions':>10} {'median s':>9} {'best s':>8} {'MB/s':>8}")
        base = statistics.median(times["plain, dask.bag.read_text"])
        for name, runs in times.items():
            median = statistics.median(runs)
            print(f"{name:32} {partitions[name]:>10} {median:>9.3f} {min(runs):>8.3f} "
                  f"{sizes['plain'] / 1e6 / median:>8.0f}  x{median / base:.2f} of plain")


if __name__ == "__main__":
    main()
