"""The HDF5 filter through h5py: slotpack.hdf5.Slotpack on datasets of several types, shapes and
chunkings, each chunk one frame, a damaged chunk an error, and a file read back by h5dump."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")

import slotpack  # noqa: E402
import slotpack.hdf5  # noqa: E402
from slotpack.hdf5 import FILTER_ID, Slotpack  # noqa: E402

if not slotpack.hdf5.is_available():
    pytest.skip("HDF5 does not find the filter plugin (HDF5_PLUGIN_PATH)", allow_module_level=True)

RNG = np.random.default_rng(21)


def values(dtype, shape):
    """Values that compress somewhat: a ramp and a little noise."""
    size = int(np.prod(shape))
    base = np.arange(size) // 7 + RNG.integers(0, 4, size)
    if np.dtype(dtype).kind == "c":
        return (base + 1j * base[::-1]).astype(dtype).reshape(shape)
    if np.dtype(dtype).kind == "b":
        return (base % 3 == 0).reshape(shape)
    if np.dtype(dtype).names:
        out = np.zeros(size, dtype=dtype)
        out["a"], out["b"] = base, base / 3
        return out.reshape(shape)
    return base.astype(dtype).reshape(shape)


CASES = [
    ("u1", (100_000,), (4096,), Slotpack()),
    ("<i2", (300, 257), (64, 50), Slotpack(block_size=1 << 16)),
    (">i4", (20, 30, 40), (5, 30, 8), Slotpack(level=3)),
    ("<u2", (400, 400), (100, 200), Slotpack(level=9, fast_decode=True)),
    ("<i8", (50_000,), (50_000,), Slotpack(0, 1 << 16)),
    ("f4", (512, 1024), (512, 512), Slotpack(block_size=1 << 16)),
    ("f8", (200, 300), (17, 33), Slotpack()),
    ("c16", (1000,), (100,), Slotpack()),
    ("?", (10_000,), (999,), Slotpack()),
    ([("a", "<i4"), ("b", "<f8")], (3000,), (256,), Slotpack()),
    ("f8", (7,), (1,), Slotpack()),
]


@pytest.mark.parametrize("dtype, shape, chunks, options", CASES,
                         ids=[f"{np.dtype(c[0]).str if not isinstance(c[0], list) else 'compound'}"
                              f"-{'x'.join(map(str, c[1]))}-{'x'.join(map(str, c[2]))}"
                              for c in CASES])
def test_datasets_round_trip_and_each_chunk_is_a_frame(tmp_path, dtype, shape, chunks, options):
    data = values(dtype, shape)
    path = tmp_path / "data.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, **options)
        f.create_dataset("y", data=data, chunks=chunks, compression=options)
    with h5py.File(path, "r") as f:
        for name in ("x", "y"):
            dset = f[name]
            assert dset._filters == {str(FILTER_ID): options.filter_options}
            np.testing.assert_array_equal(dset[()], data)
        dset = f["x"]
        # Every chunk, read raw, is one frame of the chunk's full bytes (edge chunks padded).
        chunk_bytes = int(np.prod(chunks)) * dset.dtype.itemsize
        block = options.filter_options[1] or 1 << 20
        for i in range(dset.id.get_num_chunks()):
            info = dset.id.get_chunk_info(i)
            mask, frame = dset.id.read_direct_chunk(info.chunk_offset)
            assert mask == 0
            header = slotpack.frame_info(frame)
            assert header.content_size == chunk_bytes and header.content_checksum
            assert header.block_size == block
            assert len(slotpack.decompress(frame)) == chunk_bytes
        # The interior chunk at the origin holds exactly the data's first chunk.
        if all(c <= s for c, s in zip(chunks, shape)):
            _, frame = dset.id.read_direct_chunk((0,) * len(shape))
            first = data[tuple(slice(0, c) for c in chunks)]
            assert slotpack.decompress(frame) == np.ascontiguousarray(first).tobytes()


def test_damaged_chunk_is_a_read_error_never_wrong_values(tmp_path):
    data = values("f8", (64, 64))
    path = tmp_path / "damaged.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=(16, 64), **Slotpack())
    with h5py.File(path, "r+") as f:
        dset = f["x"]
        _, good = dset.id.read_direct_chunk((16, 0))
        for at in [0, 6, 15, 20, len(good) // 2, len(good) - 9, len(good) - 1]:
            damaged = bytearray(good)
            damaged[at] ^= 0x10
            dset.id.write_direct_chunk((16, 0), bytes(damaged))
            with pytest.raises(OSError):
                dset[16:32]
            np.testing.assert_array_equal(dset[:16], data[:16])  # the others read well
        dset.id.write_direct_chunk((16, 0), good[:-4])
        with pytest.raises(OSError):
            dset[()]
        dset.id.write_direct_chunk((16, 0), good)
        np.testing.assert_array_equal(dset[()], data)


def test_levels_are_passed_to_the_library_and_bounded_as_it_is(tmp_path):
    data = values("<i4", (256, 1024))
    sizes = {}
    with h5py.File(tmp_path / "levels.h5", "w") as f:
        for level in (0, 1, 9):
            dset = f.create_dataset(f"l{level}", data=data, chunks=(64, 1024),
                                    **Slotpack(level=level))
            np.testing.assert_array_equal(dset[()], data)
            sizes[level] = dset.id.get_storage_size()
        assert sizes[0] == sizes[1] and sizes[9] < sizes[1], sizes
    # The plugin refuses the levels above those that the helper takes. h5py sets plugin
    # filters as optional, so HDF5 then stores the chunks unfiltered (the chunk's filter mask
    # says so) rather than fail: the helper's check is what tells the caller.
    with pytest.raises(ValueError, match="level"):
        Slotpack(level=10)
    with h5py.File(tmp_path / "level10.h5", "w") as f:
        dset = f.create_dataset("l10", data=data, chunks=(64, 1024), compression=FILTER_ID,
                                compression_opts=(10, 0, 0))
        f.flush()
        mask, raw = dset.id.read_direct_chunk((0, 0))
        assert mask == 1 and raw == data[:64].tobytes()
        np.testing.assert_array_equal(dset[()], data)


@pytest.mark.parametrize("arguments, message", [
    ({"level": -1}, "level"),
    ({"level": 10}, "level"),
    ({"block_size": 1000}, "block_size"),
    ({"block_size": 1 << 27}, "block_size"),
])
def test_bad_filter_arguments(arguments, message):
    with pytest.raises(ValueError, match=message):
        Slotpack(**arguments)


def test_h5dump_reads_a_file_written_by_h5py(tmp_path):
    h5dump = shutil.which("h5dump")
    if h5dump is None:
        pytest.skip("h5dump is missing (hdf5-tools)")
    path = tmp_path / "dump.h5"
    data = np.arange(40, dtype="<i4").reshape(4, 10) * 3
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=(2, 5), **Slotpack(block_size=1 << 16))
    # h5dump finds the plugin where h5py does: HDF5_PLUGIN_PATH, or the package's folder.
    plugins = os.environ.get("HDF5_PLUGIN_PATH") or slotpack.hdf5.plugin_dir()
    env = dict(os.environ, **({"HDF5_PLUGIN_PATH": plugins} if plugins else {}))
    out = subprocess.run([h5dump, "-p", "-d", "/x", str(path)], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=True, env=env).stdout
    assert f"FILTER_ID {FILTER_ID}" in out and "COMMENT slotpack" in out
    assert "PARAMS { 0 65536 0 }" in out
    numbers = [int(v) for line in out.split("DATA {")[1].splitlines()
               if "):" in line for v in line.split("):")[1].replace(",", " ").split()]
    assert numbers == data.ravel().tolist()


def test_example_runs(tmp_path):
    example = Path(__file__).resolve().parents[2] / "examples" / "hdf5_filter.py"
    out = subprocess.run([sys.executable, str(example), str(tmp_path / "example.h5")],
                         stdout=subprocess.PIPE, text=True, check=True,
                         env=dict(os.environ)).stdout
    assert "equal: True" in out
