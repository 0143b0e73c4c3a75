"""The one-shot calls that look at a frame without trusting it: frame_info from the header
alone, decompress with max_length, and decompress_into, as the package exports them."""

import tracemalloc

import pytest

import slotpack
from conftest import mixed_data

DATA = mixed_data(300_000)
MIN_BLOCK = 1 << 16


def streamed(data, **options):
    """A frame whose header does not state the content size."""
    c = slotpack.Compressor(**options)
    return c.compress(data) + c.flush()


@pytest.mark.parametrize("frame, expected", [
    (slotpack.compress(DATA), (len(DATA), 1 << 20, True, False, False)),
    (slotpack.compress(b"", block_size=MIN_BLOCK, content_checksum=False),
     (0, MIN_BLOCK, False, False, False)),
    (slotpack.compress(DATA, block_size=1 << 26, block_checksum=True, seek_index=True),
     (len(DATA), 1 << 26, True, True, True)),
    (streamed(DATA, block_size=1 << 18, seek_index=True), (None, 1 << 18, True, False, True)),
], ids=["defaults", "empty, no check", "all checks, index", "streamed"])
def test_frame_info_reads_the_header(frame, expected):
    info = slotpack.frame_info(frame)
    assert isinstance(info, slotpack.FrameInfo)
    assert (info.content_size, info.block_size, info.content_checksum, info.block_checksum,
            info.seek_index) == expected
    assert info.header_size == (8 if expected[0] is None else 16)
    # The header alone is enough: nothing after it is read.
    assert slotpack.frame_info(frame[:info.header_size]) == info
    assert slotpack.frame_info(memoryview(frame)[:info.header_size]) == info


def test_frame_info_after_skippable_frames_and_on_bad_headers():
    user = b"SLP\xa3\x03\x00\x00\x00abc"
    frame = slotpack.compress(DATA)
    info = slotpack.frame_info(user + frame)
    assert info.content_size == len(DATA)
    for data, message in [(b"", "not a slotpack frame"), (b"hello, world!!!!", "not a slotpack"),
                          (frame[:15], "truncated frame"), (b"SL", "truncated frame"),
                          (frame[:6] + bytes([frame[6] ^ 1]) + frame[7:], "checksum|corrupt")]:
        with pytest.raises(slotpack.SlotpackError, match=message):
            slotpack.frame_info(data)


@pytest.mark.parametrize("frame", [slotpack.compress(DATA), streamed(DATA),
                                   slotpack.compress(DATA[:1000]) + streamed(DATA[1000:])],
                         ids=["stated", "unstated", "two frames"])
@pytest.mark.parametrize("max_length, fits", [(len(DATA), True), (len(DATA) + 1, True),
                                              (len(DATA) - 1, False), (0, False), (-1, True)])
def test_max_length_caps_the_content(frame, max_length, fits):
    if fits:
        assert slotpack.decompress(frame, max_length=max_length) == DATA
    else:
        with pytest.raises(slotpack.SlotpackError, match="larger than max_length"):
            slotpack.decompress(frame, max_length=max_length)


def test_max_length_allocates_no_more_whatever_the_header_claims():
    # A frame of a few kB whose header states 64 MiB: the cap, not the header, sizes the room.
    big = slotpack.compress(b"x" * (64 << 20), block_size=1 << 26)
    tracemalloc.start()
    try:
        with pytest.raises(slotpack.SlotpackError, match="larger than max_length"):
            slotpack.decompress(big, max_length=1 << 20)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert slotpack.frame_info(big).content_size == 64 << 20
    assert peak < 4 << 20, peak


def test_decompress_into_is_exported():
    out = bytearray(len(DATA) + 5)
    assert slotpack.decompress_into(slotpack.compress(DATA), out) == len(DATA)
    assert out[:len(DATA)] == DATA
    with pytest.raises(ValueError, match="destination too small"):
        slotpack.decompress_into(slotpack.compress(DATA), bytearray(len(DATA) - 1))
