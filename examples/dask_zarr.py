#!/usr/bin/env python3
"""A Zarr array compressed with slotpack, written and read by Dask workers.

    /usr/bin/python3 examples/dask_zarr.py                   # a local cluster of 4 processes
    /usr/bin/python3 examples/dask_zarr.py tcp://host:8786   # an existing cluster's scheduler

With a real cluster, the store must be a folder that every worker sees at the same path (a
shared file system), given with --store; slotpack must be installed on every worker.
"""

import argparse
import json
import os
import tempfile
import time

import dask.array as da
from dask.distributed import Client, LocalCluster

import slotpack
from slotpack.numcodecs import Slotpack


def run(client, store, side):
    print(f"slotpack {slotpack.__version__}, {len(client.scheduler_info()['workers'])} workers")
    # side x side float64 (512 MB by default), in chunks of 1000 x 1000 (8 MB): smooth values
    # with noise, as a measurement would give.
    chunks = min(side, 1000)
    x = da.random.RandomState(0).normal(size=(side, side), chunks=(chunks, chunks))
    x = (da.arange(side, chunks=chunks)[:, None] * 0.001 + x * 0.01).round(3)

    started = time.perf_counter()
    x.to_zarr(store, overwrite=True, compressor=Slotpack(block_size=1 << 20))
    written = time.perf_counter() - started
    stored = sum(os.path.getsize(os.path.join(store, n)) for n in os.listdir(store))
    with open(os.path.join(store, ".zarray")) as f:
        print("codec in the array's metadata:", json.load(f)["compressor"])
    print(f"written in {written:.2f} s: {x.nbytes / 1e6:.0f} MB in {stored / 1e6:.0f} MB "
          f"({x.nbytes / stored:.2f}x)")

    started = time.perf_counter()
    back = da.from_zarr(store)
    same = bool((back == x).all().compute())
    print(f"read back and compared on the workers in {time.perf_counter() - started:.2f} s: "
          f"{'equal' if same else 'DIFFERENT'}")
    return 0 if same else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scheduler", nargs="?", help="address of a running scheduler "
                        "(default: start a local cluster)")
    parser.add_argument("--store", help="folder of the Zarr array (default: a temporary one)")
    parser.add_argument("--workers", type=int, default=4, help="local cluster's worker processes")
    parser.add_argument("--side", type=int, default=8000, help="rows and columns of the array")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        store = args.store or os.path.join(scratch, "example.zarr")
        if args.scheduler:
            with Client(args.scheduler) as client:
                return run(client, store, args.side)
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            return run(client, store, args.side)


if __name__ == "__main__":
    raise SystemExit(main())
