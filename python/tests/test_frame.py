"""slotpack.compress and slotpack.decompress: whole frames in one call, their errors, and
frames made by the slotpack tool."""

import subprocess

import numpy as np
import pytest

import slotpack
from conftest import corpus_files, corpus_ids, mixed_data

MIN_BLOCK = 1 << 16
SIZES = [0, 1, 215, 216, MIN_BLOCK - 1, MIN_BLOCK, MIN_BLOCK + 1, 3 * MIN_BLOCK + 5]


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("options", [
    {},
    {"block_size": MIN_BLOCK},
    {"block_size": MIN_BLOCK, "block_checksum": True, "content_checksum": False},
    {"block_size": MIN_BLOCK, "seek_index": True},
    {"block_size": MIN_BLOCK, "threads": 4},
], ids=["default", "64K", "block checks", "index", "4 threads"])
def test_round_trip(size, options):
    data = mixed_data(size)
    frame = slotpack.compress(data, **options)
    assert frame[:4] == b"SLP\x9a"
    assert slotpack.decompress(frame) == data
    assert slotpack.decompress(frame, threads=3) == data


@pytest.mark.parametrize("path", corpus_files(), ids=corpus_ids())
def test_round_trip_of_corpus_files(path):
    data = path.read_bytes()
    frame = slotpack.compress(data, block_size=MIN_BLOCK, block_checksum=True)
    assert slotpack.decompress(frame) == data


def test_thread_count_does_not_change_the_frame(corpus):
    frames = {threads: slotpack.compress(corpus, block_size=MIN_BLOCK, threads=threads,
                                         seek_index=True) for threads in (1, 2, 8, 0)}
    assert len(set(frames.values())) == 1


def test_frame_of_empty_data():
    # Magic, version 1, flags (content check, content size), 1 MiB blocks, the content size 0,
    # the header check, the end mark, and the XXH64 of no bytes.
    assert slotpack.compress(b"") == bytes.fromhex(
        "534c509a 01 05 04 0000000000000000 59 00 99e9d85137db46ef")
    assert slotpack.decompress(slotpack.compress(b"")) == b""


def test_concatenated_frames_decode_to_the_joined_contents():
    parts = [mixed_data(n, seed=n) for n in (0, 1, 70000, 5)]
    frames = b"".join(slotpack.compress(p, block_size=MIN_BLOCK, seek_index=i % 2 == 0)
                      for i, p in enumerate(parts))
    assert slotpack.decompress(frames) == b"".join(parts)


def test_decompress_into_a_buffer():
    data = mixed_data(200000)
    frame = slotpack.compress(data, block_size=MIN_BLOCK)
    out = bytearray(len(data) + 10)
    assert slotpack._slotpack.decompress_into(frame, out) == len(data)
    assert out[:len(data)] == data
    array = np.zeros(len(data), dtype=np.uint8)
    assert slotpack._slotpack.decompress_into(frame, array) == len(data)
    assert array.tobytes() == data
    with pytest.raises(ValueError, match="destination too small") as caught:
        slotpack._slotpack.decompress_into(frame, bytearray(len(data) - 1))
    assert not isinstance(caught.value, slotpack.SlotpackError)
    with pytest.raises(BufferError):
        slotpack._slotpack.decompress_into(frame, bytes(len(data)))  # not writable


def test_buffers_are_read_in_place():
    data = mixed_data(100000)
    frame = slotpack.compress(data)
    for kind in (bytearray, memoryview, lambda d: np.frombuffer(d, dtype=np.uint8)):
        assert slotpack.compress(kind(data)) == frame
        assert slotpack.decompress(kind(frame)) == data


@pytest.mark.parametrize("options, error", [
    ({"block_size": 1000}, ValueError),
    ({"block_size": MIN_BLOCK // 2}, ValueError),
    ({"block_size": 3 * MIN_BLOCK}, ValueError),
    ({"block_size": 128 << 20}, ValueError),
    ({"block_size": -1}, TypeError),
    ({"threads": -1}, TypeError),
    ({"threads": "2"}, TypeError),
    ({"compression": 3}, TypeError),
], ids=["1000", "32K", "192K", "128M", "negative size", "negative threads", "str threads",
        "unknown keyword"])
def test_bad_arguments(options, error):
    with pytest.raises(error) as caught:
        slotpack.compress(b"abc", **options)
    assert not isinstance(caught.value, slotpack.SlotpackError)


def test_bad_data_arguments():
    for function in (slotpack.compress, slotpack.decompress):
        for argument in ("text", None, 5):
            with pytest.raises(TypeError):
                function(argument)


def frame_of(data, **options):
    return bytearray(slotpack.compress(data, block_size=MIN_BLOCK, **options))


def changed(frame, offset, value):
    frame = bytearray(frame)
    frame[offset] = value
    return bytes(frame)


HEADER = 16  # magic, version, flags, block size code, content size, header check
DATA = mixed_data(100000)
FRAME = frame_of(DATA)
CHECKED = frame_of(DATA, block_checksum=True)

DAMAGED = {
    "empty": (b"", "not a slotpack frame"),
    "text": (b"hello, world\n", "not a slotpack frame"),
    "magic changed": (changed(FRAME, 3, 0x9B), "not a slotpack frame"),
    "magic cut": (FRAME[:3], "truncated frame"),
    "header cut": (FRAME[:10], "truncated frame"),
    "version 2": (changed(FRAME, 4, 2), "unsupported frame version 2"),
    "reserved flag": (changed(FRAME, 5, FRAME[5] | 0x80), "corrupt frame header"),
    "block size code 11": (changed(FRAME, 6, 11), "corrupt frame header"),
    "header check": (changed(FRAME, HEADER - 1, FRAME[HEADER - 1] ^ 1),
                     "frame header checksum mismatch"),
    "block cut": (FRAME[:HEADER + 100], "truncated frame"),
    "first block's flags": (changed(FRAME, HEADER, 0x08), "block 1 is corrupt"),
    "first block's payload": (changed(FRAME, HEADER + 40, FRAME[HEADER + 40] ^ 0x55),
                              "block 1 is corrupt|content checksum mismatch"),
    "block check": (changed(CHECKED, HEADER + int.from_bytes(CHECKED[HEADER + 1:HEADER + 5],
                                                             "little"), 0),
                    r"block 1 is corrupt \(block checksum mismatch\)"),
    "content check": (changed(FRAME, len(FRAME) - 1, FRAME[-1] ^ 1),
                      "content checksum mismatch"),
    "end mark cut": (FRAME[:-9], "truncated frame"),
    "content check cut": (FRAME[:-1], "truncated frame"),
    "data after the frame": (bytes(FRAME) + b"garbage!",
                             "data after the last frame is not a slotpack frame"),
    "a zero after the frame": (bytes(FRAME) + b"\0",
                               "data after the last frame is not a slotpack frame|truncated"),
}


@pytest.mark.parametrize("name", DAMAGED, ids=list(DAMAGED))
def test_damaged_frames_raise_slotpack_error(name):
    frame, message = DAMAGED[name]
    for threads in (1, 4):
        with pytest.raises(slotpack.SlotpackError, match=message) as caught:
            slotpack.decompress(frame, threads=threads)
        assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("seek_index", [False, True], ids=["no index", "index"])
def test_every_cut_of_a_frame_is_truncated(seek_index):
    # With the index announced in the header, a frame without its index is cut short too.
    frame = slotpack.compress(mixed_data(3000), block_checksum=True, seek_index=seek_index)
    for cut in range(1, len(frame)):
        with pytest.raises(slotpack.SlotpackError, match="truncated frame"):
            slotpack.decompress(frame[:cut])


def test_changed_bytes_never_give_wrong_content():
    # Every change is caught except in the few bytes after a block's last item that no decoder
    # reads; those must then give the content unchanged.
    data = mixed_data(5000)
    frame = slotpack.compress(data, block_checksum=True, seek_index=True)
    caught = 0
    for i in range(len(frame)):
        damaged = bytearray(frame)
        damaged[i] ^= 0x21
        try:
            out = slotpack.decompress(damaged)
        except slotpack.SlotpackError:
            caught += 1
            continue
        assert out == data
    assert caught >= len(frame) - 8


def tool_writes_seek_indexes(tool):
    help_text = subprocess.run([tool, "--help"], stdout=subprocess.PIPE, text=True).stdout
    return "--no-index" in help_text


def test_frames_of_the_tool_read_here_and_ours_read_by_the_tool(tool, tmp_path, corpus):
    data = corpus[:3_000_000]
    source = tmp_path / "data"
    source.write_bytes(data)
    # The tool's frame of a file, and of a pipe (no content size in its header).
    subprocess.run([tool, "-B", "64K", "--block-check", str(source)], check=True)
    assert slotpack.decompress((tmp_path / "data.slp").read_bytes()) == data
    piped = subprocess.run([tool, "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
    assert slotpack.decompress(piped) == data
    # Ours, with each set of options, through the tool (with a seek index where the tool of
    # this build knows them).
    option_sets = [{}, {"block_size": MIN_BLOCK, "block_checksum": True},
                   {"content_checksum": False, "threads": 4}]
    if tool_writes_seek_indexes(tool):
        option_sets.append({"block_size": MIN_BLOCK, "seek_index": True})
        subprocess.run([tool, "-f", str(source)], check=True)
        # The tool's defaults for a file are ours with the index: the very same bytes.
        assert (tmp_path / "data.slp").read_bytes() == slotpack.compress(data, seek_index=True)
        with slotpack.open(tmp_path / "data.slp") as f:
            f.seek(len(data) - 100_000)
            assert f.read() == data[-100_000:]
    for options in option_sets:
        frame = slotpack.compress(data, **options)
        out = subprocess.run([tool, "-d", "-c"], input=frame, stdout=subprocess.PIPE,
                             check=True).stdout
        assert out == data
