"""Writes the frames, files and Zarr arrays that the JavaScript tests read, made by the Python
package and the slotpack tool, with manifest.json to tell what each holds.

Usage: make_fixtures.py OUTPUT_DIR --tool SLOTPACK --corpus TESTDATA_DIR
"""

import argparse
import json
import random
import shutil
import subprocess
from pathlib import Path

import numpy as np
import zarr

import slotpack
from slotpack.numcodecs import Slotpack

KIB = 1024


def contents(corpus):
    """The contents that frames are made of: edge sizes, corpus files, noise."""
    rng = random.Random(23)
    text = (corpus / "calgary" / "paper1").read_bytes()
    yield "empty", b""
    yield "one", b"x"
    for size in (64 * KIB - 1, 64 * KIB, 64 * KIB + 1, 128 * KIB + 1):
        yield f"text{size}", (text * (size // len(text) + 1))[:size]
    yield "noise", rng.randbytes(200 * KIB)
    for name in ("calgary/book1", "calgary/obj1", "calgary/pic", "canterbury/alice29.txt",
                 "canterbury/kennedy.xls"):
        path = corpus / name
        if path.exists():
            yield name.replace("/", "-"), path.read_bytes()


# Frame options of the Python package and the same in the JavaScript API's words.
OPTION_SETS = [
    ({}, {}),
    ({"block_size": 64 * KIB, "block_checksum": True, "seek_index": True},
     {"blockSize": 64 * KIB, "blockChecksum": True, "seekIndex": True}),
    ({"block_size": 128 * KIB, "content_checksum": False},
     {"blockSize": 128 * KIB, "contentChecksum": False}),
]


def write_frames(out, tool, corpus):
    frames = []
    for name, data in contents(corpus):
        raw = out / f"{name}.raw"
        raw.write_bytes(data)
        for k, (py_options, js_options) in enumerate(OPTION_SETS):
            frame = f"{name}.py{k}.slp"
            (out / frame).write_bytes(slotpack.compress(data, **py_options))
            frames.append({"frame": frame, "content": raw.name, "producer": "python",
                           "options": js_options, "sizeStated": True})
            # A stream of unknown length: the header does not state the size.
            frame = f"{name}.pys{k}.slp"
            compressor = slotpack.Compressor(**py_options)
            pieces = [compressor.compress(data[i:i + 50_000]) for i in range(0, len(data), 50_000)]
            (out / frame).write_bytes(b"".join(pieces) + compressor.flush())
            frames.append({"frame": frame, "content": raw.name, "producer": "python-stream",
                           "options": js_options, "sizeStated": False})
        # The tool, from a regular file and from a pipe, with an index.
        frame = f"{name}.tool.slp"
        with open(out / frame, "wb") as f:
            subprocess.run([tool, "-q", "-c", "-B", "64K", "--block-check", str(raw)],
                           stdout=f, check=True)
        frames.append({"frame": frame, "content": raw.name, "producer": "tool",
                       "options": {"blockSize": 64 * KIB, "blockChecksum": True,
                                   "seekIndex": True},
                       "sizeStated": True})
        frame = f"{name}.pipe.slp"
        with open(raw, "rb") as source, open(out / frame, "wb") as f:
            subprocess.run([tool, "-q", "-c", "-B", "64K"], stdin=source, stdout=f, check=True)
        frames.append({"frame": frame, "content": raw.name, "producer": "tool-pipe",
                       "options": {"blockSize": 64 * KIB, "seekIndex": True}})
    return frames


def write_indexed(out, corpus):
    """A file of three indexed frames of different block sizes and checks, for ranges."""
    book = (corpus / "calgary" / "book1").read_bytes()
    pieces = [
        (book[:300_000], {"block_size": 64 * KIB, "block_checksum": True}),
        (random.Random(5).randbytes(70_000), {"block_size": 64 * KIB}),
        (book[300_000:600_000], {"block_size": 128 * KIB, "content_checksum": False}),
    ]
    frames = [slotpack.compress(data, seek_index=True, **options) for data, options in pieces]
    (out / "indexed.slp").write_bytes(b"".join(frames))
    (out / "indexed.raw").write_bytes(b"".join(data for data, _ in pieces))
    return {"frame": "indexed.slp", "content": "indexed.raw", "frames": len(frames)}


def write_zarr(out):
    arrays = []
    rng = np.random.default_rng(23)
    specs = [
        # name, shape, chunks, dtype, codec
        ("f8", (300, 257), (64, 100), "<f8", Slotpack()),
        ("i4", (400, 300), (200, 200), "<i4", Slotpack(block_size=64 * KIB, block_checksum=True)),
        ("u1", (1000,), (999,), "|u1", Slotpack(content_checksum=False)),
    ]
    for name, shape, chunks, dtype, codec in specs:
        if dtype == "<f8":
            values = np.cumsum(rng.normal(size=shape), axis=-1).astype(dtype)
        else:
            values = (np.arange(np.prod(shape)) % 1000 // 7).reshape(shape).astype(dtype)
        array = zarr.open(str(out / "arrays.zarr" / name), mode="w", shape=shape, chunks=chunks,
                          dtype=dtype, compressor=codec, fill_value=0)
        array[...] = values
        (out / f"zarr-{name}.raw").write_bytes(values.tobytes())
        arrays.append({"path": name, "shape": list(shape), "dtype": dtype,
                       "values": f"zarr-{name}.raw"})
    return arrays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", type=Path)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--corpus", required=True, type=Path)
    args = parser.parse_args()
    out = args.output
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    manifest = {
        "frames": write_frames(out, args.tool, args.corpus),
        "indexed": write_indexed(out, args.corpus),
        "zarr": write_zarr(out),
    }
    (out / "manifest.json").write_text(json.dumps(manifest, indent=1))


if __name__ == "__main__":
    main()
