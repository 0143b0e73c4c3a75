"""Compression levels and fast decode wherever the package compresses: slotpack.compress,
Compressor, open() and slotpack.block.compress; the level is not recorded, so every level's
output decodes the same way, and the codec carries both in its config."""

import pytest

import slotpack
import slotpack.block

# Text and binary: the corpus-like data that levels make smaller.
DATA = b"".join(b"level %d of slotpack, block %d; " % (i % 9 + 1, i * 7919 % 1000)
                for i in range(20000)) + bytes(range(256)) * 40
SETTINGS = [(level, fast) for level in range(1, 10) for fast in (False, True)]


@pytest.mark.parametrize("level,fast_decode", SETTINGS)
def test_every_level_round_trips_everywhere(level, fast_decode, tmp_path):
    frame = slotpack.compress(DATA, block_size=1 << 16, level=level, fast_decode=fast_decode)
    assert slotpack.decompress(frame) == DATA
    c = slotpack.Compressor(block_size=1 << 16, level=level, fast_decode=fast_decode,
                            content_size=len(DATA))
    streamed = b"".join([c.compress(DATA[:12345]), c.compress(DATA[12345:]), c.flush()])
    assert streamed == slotpack.compress(DATA, block_size=1 << 16, level=level,
                                         fast_decode=fast_decode)
    path = tmp_path / "data.slp"
    with slotpack.open(path, "wb", level=level, fast_decode=fast_decode) as f:
        f.write(DATA)
    with slotpack.open(path) as f:
        assert f.read() == DATA
    block = slotpack.block.compress(DATA, level=level, fast_decode=fast_decode)
    assert slotpack.block.decompress(block) == DATA


def test_higher_levels_are_smaller_and_level_one_is_the_default():
    sizes = [len(slotpack.block.compress(DATA, level=level)) for level in range(1, 10)]
    # Each level weighs its choices by rules of thumb: on some data a level is a few bytes
    # larger than the one below it, never larger than level 1.
    assert sizes[8] < sizes[4] < sizes[1] <= sizes[0] and max(sizes) == sizes[0]
    assert slotpack.block.compress(DATA) == slotpack.block.compress(DATA, level=1)
    assert slotpack.compress(DATA) == slotpack.compress(DATA, level=1, fast_decode=False)
    assert len(slotpack.block.compress(DATA, fast_decode=True)) > sizes[0]


@pytest.mark.parametrize("level", [0, -1, 10, 100])
def test_levels_outside_one_to_nine_are_refused(level, tmp_path):
    with pytest.raises(ValueError, match="level must be 1 to 9"):
        slotpack.compress(DATA, level=level)
    with pytest.raises(ValueError, match="level must be 1 to 9"):
        slotpack.Compressor(level=level)
    with pytest.raises(ValueError, match="level must be 1 to 9"):
        slotpack.block.compress(DATA, level=level)
    with pytest.raises(ValueError, match="level must be 1 to 9"):
        slotpack.open(tmp_path / "never.slp", "wb", level=level)
    assert not (tmp_path / "never.slp").exists()


def test_codec_config_carries_the_level_and_reads_any_level(tmp_path):
    numcodecs = pytest.importorskip("numcodecs")
    np = pytest.importorskip("numpy")
    zarr = pytest.importorskip("zarr")
    from slotpack.numcodecs import Slotpack

    codec = Slotpack(level=9, fast_decode=True)
    config = codec.get_config()
    assert config["level"] == 9 and config["fast_decode"] is True
    assert numcodecs.get_codec(config) == codec
    with pytest.raises(ValueError):
        Slotpack(level=10)

    path = tmp_path / "array.zarr"
    data = np.arange(200000, dtype="i8").reshape(400, 500) // 7
    z = zarr.open(str(path), mode="w", shape=data.shape, chunks=(100, 250), dtype=data.dtype,
                  compressor=Slotpack(level=9))
    z[:] = data
    # A codec made at another level reads the chunks written at level 9.
    back = zarr.open(str(path), mode="r")
    assert back.compressor.level == 9
    other = Slotpack(level=1, fast_decode=True)
    chunk = (path / "1.1").read_bytes()
    assert other.decode(chunk) == np.ascontiguousarray(data[100:200, 250:500]).tobytes()
    np.testing.assert_array_equal(back[:], data)
