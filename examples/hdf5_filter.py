#!/usr/bin/env python3
"""An HDF5 file whose datasets are compressed with slotpack, written and read with h5py.

    PYTHONPATH=build/release/python HDF5_PLUGIN_PATH=build/release/hdf5/plugins \\
        /usr/bin/python3 examples/hdf5_filter.py [FILE.h5]

With the package installed by pip (its wheel carries the plugin) or the plugin installed into
HDF5's plugin folder (cmake --install build/release --component hdf5), no variable is needed.
The file then reads in any program that finds the plugin: h5dump -d /temperature FILE.h5.
"""

import os
import sys
import tempfile
import time

import h5py
import numpy as np

import slotpack.hdf5


def main():
    if not slotpack.hdf5.is_available():
        sys.exit("HDF5 does not find the slotpack filter: set HDF5_PLUGIN_PATH to the folder "
                 "of libh5slotpack.so")
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.mkdtemp(), "example.h5")
    # A day of readings from 500 stations every 10 seconds: smooth values and a little noise,
    # as float32; and a label per station.
    rng = np.random.default_rng(0)
    t = np.arange(8640, dtype=np.float32)[:, None]
    temperature = (15 + 8 * np.sin(t / 8640 * 2 * np.pi) + rng.normal(0, 0.05, (8640, 500)))
    temperature = temperature.round(2).astype(np.float32)
    stations = np.array([f"station-{i:03d}".encode() for i in range(500)])

    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        f.create_dataset("temperature", data=temperature, chunks=(1440, 100),
                         **slotpack.hdf5.Slotpack())
        f.create_dataset("stations", data=stations, chunks=(100,),
                         compression=slotpack.hdf5.Slotpack(block_size=1 << 16))
    written = time.perf_counter() - start

    start = time.perf_counter()
    with h5py.File(path, "r") as f:
        back = f["temperature"][()]
        noon = f["temperature"][4320, :10]  # decodes only the chunks that hold the row
        names = f["stations"][:3]
        stored = f["temperature"].id.get_storage_size()
        filters = f["temperature"]._filters
    read = time.perf_counter() - start

    print(f"{path}: filters {filters}")
    print(f"temperature: {temperature.nbytes} bytes stored in {stored} "
          f"({stored / temperature.nbytes:.3f}), written in {written:.3f} s, read in {read:.3f} s")
    print(f"noon at the first stations: {noon.tolist()}, first names {names.tolist()}")
    print(f"equal: {bool(np.array_equal(back, temperature))}")


if __name__ == "__main__":
    main()
