"""slotpack.numcodecs.Slotpack: numcodecs' own codec checks, the registry and its entry point,
and Zarr arrays stored with the codec."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")
from numcodecs.tests.common import (check_config, check_encode_decode,  # noqa: E402
                                    check_err_decode_object_buffer,
                                    check_err_encode_object_buffer)

import slotpack  # noqa: E402
from slotpack.numcodecs import Slotpack  # noqa: E402

CODECS = [
    Slotpack(),
    Slotpack(block_size=1 << 16),
    Slotpack(block_size=1 << 16, content_checksum=False, block_checksum=True),
    Slotpack(block_size=64 << 20),
    Slotpack(level=9),
    Slotpack(block_size=1 << 16, level=4, fast_decode=True),
]

rng = np.random.default_rng(42)
# Integers, floats, booleans, strings, dates and times; 1 to 3 dimensions; C and Fortran order;
# sizes below, at and above the smallest block.
ARRAYS = [
    np.arange(1000, dtype="i4"),
    np.linspace(1000, 1001, 1000, dtype="f8"),
    rng.normal(loc=1000, scale=1, size=(100, 10)),
    rng.integers(0, 2, size=1000, dtype=bool).reshape(100, 10, order="F"),
    rng.choice([b"a", b"bb", b"ccc"], size=1000).reshape(10, 10, 10),
    rng.integers(0, 2**60, size=1000, dtype="u8").view("M8[ns]"),
    rng.integers(0, 2**25, size=1000, dtype="u8").view("m8[m]"),
    np.arange(1 << 16, dtype="u1"),
    np.arange((1 << 16) + 1, dtype="u1"),
    np.asfortranarray(rng.integers(0, 1000, size=(300, 200, 3), dtype="i2")),
    np.zeros((0, 5), dtype="f4"),
]


@pytest.mark.parametrize("codec", CODECS, ids=repr)
@pytest.mark.parametrize("array", ARRAYS, ids=lambda a: f"{a.dtype}{list(a.shape)}")
def test_encode_decode(codec, array):
    check_encode_decode(array, codec)
    # Straight into an array of the same shape and order, as Zarr decodes whole chunks.
    out = np.empty_like(array)
    assert codec.decode(codec.encode(array), out=out) is out
    np.testing.assert_array_equal(out, array)


@pytest.mark.parametrize("codec", CODECS, ids=repr)
def test_config_round_trip(codec):
    check_config(codec)
    config = codec.get_config()
    assert config["id"] == "slotpack"
    assert numcodecs.get_codec(config) == codec


def test_object_buffers_are_refused():
    check_err_decode_object_buffer(Slotpack())
    check_err_encode_object_buffer(Slotpack())


def test_decode_into_out_of_the_wrong_size():
    codec = Slotpack()
    encoded = codec.encode(np.arange(100, dtype="i4"))
    with pytest.raises(ValueError):
        codec.decode(encoded, out=np.empty(99, dtype="i4"))
    with pytest.raises(ValueError):
        codec.decode(encoded, out=np.empty(101, dtype="i4"))


def test_chunks_are_frames():
    array = np.arange(5000, dtype="f8")
    encoded = Slotpack(block_size=1 << 16).encode(array)
    assert slotpack.decompress(encoded) == array.tobytes()
    with pytest.raises(slotpack.SlotpackError):
        Slotpack().decode(bytes(encoded)[:-1])


def test_bad_block_size():
    with pytest.raises(ValueError):
        Slotpack(block_size=1000)


def test_entry_point_finds_the_codec_without_an_import():
    # A fresh interpreter that never imports slotpack: numcodecs loads it from the entry point.
    script = ("import numcodecs, sys\n"
              "codec = numcodecs.get_codec({'id': 'slotpack', 'block_size': 65536})\n"
              "assert type(codec).__module__ == 'slotpack.numcodecs', type(codec)\n"
              "assert codec.decode(codec.encode(b'abc' * 1000)) == b'abc' * 1000\n")
    subprocess.run([sys.executable, "-c", script], check=True, env=os.environ.copy())


def test_zarr_array_round_trip(tmp_path):
    path = tmp_path / "array.zarr"
    data = np.random.default_rng(1).integers(0, 100, size=(300, 400), dtype="i8")
    z = zarr.open(str(path), mode="w", shape=data.shape, chunks=(100, 150), dtype=data.dtype,
                  compressor=Slotpack(block_size=1 << 16))
    z[:] = data
    metadata = json.loads((path / ".zarray").read_text())
    assert metadata["compressor"] == {"id": "slotpack", "block_size": 65536,
                                      "content_checksum": True, "block_checksum": False,
                                      "level": 1, "fast_decode": False}
    back = zarr.open(str(path), mode="r")
    assert back.compressor == Slotpack(block_size=1 << 16)
    np.testing.assert_array_equal(back[:], data)
    np.testing.assert_array_equal(back[50:250, 7:333], data[50:250, 7:333])
    # Each stored chunk is a frame of the chunk's bytes.
    chunk = slotpack.decompress((path / "1.1").read_bytes())
    assert chunk == np.ascontiguousarray(data[100:200, 150:300]).tobytes()
