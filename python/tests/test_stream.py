"""slotpack.Compressor and slotpack.Decompressor: the same frames and contents as the one-shot
functions, however the data is cut."""

import random
import threading

import pytest

import slotpack
from conftest import mixed_data

BLOCK = 1 << 16
DATA = mixed_data(5 * BLOCK + 1234)


def cut(data, sizes):
    """`data` in pieces of the given sizes, repeated; a size of None stands for random ones."""
    rng = random.Random(len(data))
    pieces, pos, i = [], 0, 0
    while pos < len(data):
        size = sizes[i % len(sizes)] or rng.randrange(1, 3 * BLOCK)
        pieces.append(data[pos:pos + size])
        pos += size
        i += 1
    return pieces


CUTTINGS = {
    "whole": [len(DATA) + 1],
    "1 byte": [1],
    "7 bytes": [7],
    "4096": [4096],
    "block - 1": [BLOCK - 1],
    "block + 1": [BLOCK + 1],
    "random": [None],
    "mixed": [1, BLOCK, 3, 2 * BLOCK + 7, 0],
}


def compress_in_pieces(data, sizes, **options):
    compressor = slotpack.Compressor(block_size=BLOCK, **options)
    return b"".join(compressor.compress(p) for p in cut(data, sizes)) + compressor.flush()


@pytest.mark.parametrize("name", CUTTINGS, ids=list(CUTTINGS))
@pytest.mark.parametrize("threads", [1, 2, 8])
def test_compressor_gives_the_one_shot_frame(name, threads):
    sizes = CUTTINGS[name]
    if threads > 1 and sizes == [1]:
        sizes = [13]  # as strong, and a tenth of the calls
    frame = slotpack.compress(DATA, block_size=BLOCK, seek_index=True, block_checksum=True)
    streamed = compress_in_pieces(DATA, sizes, threads=threads, seek_index=True,
                                  block_checksum=True, content_size=len(DATA))
    assert streamed == frame
    # Without the content size in advance, the header does not state it; the rest decodes alike.
    unsized = compress_in_pieces(DATA, sizes, threads=threads)
    assert slotpack.decompress(unsized) == DATA


@pytest.mark.parametrize("size", [0, 1, BLOCK - 1, BLOCK, BLOCK + 1])
def test_edge_sizes(size):
    data = mixed_data(size)
    compressor = slotpack.Compressor(block_size=BLOCK, content_size=size)
    frame = compressor.compress(data) + compressor.flush()
    assert frame == slotpack.compress(data, block_size=BLOCK)
    decompressor = slotpack.Decompressor()
    assert decompressor.decompress(frame) + decompressor.flush() == data
    with pytest.raises(ValueError, match="flushed"):
        compressor.compress(b"more")
    with pytest.raises(ValueError, match="flushed"):
        compressor.flush()


def test_compressor_checks_the_stated_content_size():
    compressor = slotpack.Compressor(content_size=10)
    with pytest.raises(slotpack.SlotpackError, match="content size mismatch"):
        compressor.compress(b"x" * 11) + compressor.flush()
    compressor = slotpack.Compressor(content_size=10)
    compressor.compress(b"x" * 9)
    with pytest.raises(slotpack.SlotpackError, match="content size mismatch"):
        compressor.flush()
    with pytest.raises(ValueError, match="failed"):
        compressor.compress(b"x")


@pytest.mark.parametrize("options", [{"block_size": 100}, {"threads": -2}, {"content_size": -1}],
                         ids=["block size", "threads", "content size"])
def test_compressor_bad_arguments(options):
    with pytest.raises((TypeError, ValueError)) as caught:
        slotpack.Compressor(**options)
    assert not isinstance(caught.value, slotpack.SlotpackError)


def decompress_in_pieces(frame, sizes, max_length=-1, threads=1):
    decompressor = slotpack.Decompressor(threads=threads)
    out = []
    for piece in cut(frame, sizes):
        out.append(decompressor.decompress(piece, max_length))
        while not decompressor.needs_input:
            out.append(decompressor.decompress(b"", max_length))
    out.append(decompressor.flush())
    assert decompressor.eof
    assert decompressor.unused_data == b""
    return b"".join(out)


FRAME = slotpack.compress(DATA, block_size=BLOCK, block_checksum=True, seek_index=True)


@pytest.mark.parametrize("name", CUTTINGS, ids=list(CUTTINGS))
@pytest.mark.parametrize("max_length", [-1, 1, 1000, BLOCK + 1])
def test_decompressor_under_every_cutting(name, max_length):
    sizes = CUTTINGS[name]
    if max_length == 1:
        sizes = [BLOCK - 1]  # one byte out per call is slow enough with whole blocks in
    assert decompress_in_pieces(FRAME, sizes, max_length) == DATA


@pytest.mark.parametrize("threads", [2, 8])
def test_decompressor_with_workers(threads):
    assert decompress_in_pieces(FRAME, [4096], threads=threads) == DATA
    assert decompress_in_pieces(FRAME, [None], threads=threads) == DATA


def test_corpus_through_both_objects(corpus):
    frame = compress_in_pieces(corpus, [None], threads=2, block_checksum=True)
    assert decompress_in_pieces(frame, [None], threads=2) == corpus
    assert slotpack.decompress(frame) == corpus


def test_decompressor_across_concatenated_frames():
    parts = [mixed_data(n, seed=n) for n in (10, 0, BLOCK + 3)]
    frames = b"".join(slotpack.compress(p, block_size=BLOCK) for p in parts)
    for sizes in ([1], [5], [None]):
        assert decompress_in_pieces(frames, sizes) == b"".join(parts)


def test_decompressor_eof_and_unused_data():
    frame = slotpack.compress(b"hello", content_checksum=False)
    decompressor = slotpack.Decompressor()
    assert not decompressor.eof
    assert decompressor.decompress(frame[:-1]) == b"hello"
    assert not decompressor.eof
    assert decompressor.decompress(frame[-1:]) == b""
    assert decompressor.eof
    # What follows the last frame and is not a frame is handed back, however it arrives.
    assert decompressor.decompress(b"tr") == b""
    assert decompressor.eof
    assert decompressor.decompress(b"ailing") == b""
    assert decompressor.unused_data == b"trailing"
    assert decompressor.decompress(b"!") == b""
    assert decompressor.unused_data == b"trailing!"
    assert decompressor.flush() == b""


@pytest.mark.parametrize("tail", [b"S", b"SL", b"SLP", b"SLP\x9a\x01", b"X", b"SX", b"SLPX"])
def test_decompressor_eof_unused_data_and_flush_agree(tail):
    # After a frame, bytes that may begin another frame are a frame begun: not eof, and flush
    # finds it cut short. Bytes that cannot end the stream as unused_data: eof, and flush is
    # quiet. However the tail arrives.
    frame = slotpack.compress(b"hello")
    begun = b"SLP".startswith(tail[:3]) and (len(tail) < 4 or tail[3] == 0x9a)
    for pieces in ([frame + tail], [frame, tail], [frame] + [tail[i:i + 1] for i in range(len(tail))]):
        decompressor = slotpack.Decompressor()
        out = b"".join(decompressor.decompress(p) for p in pieces)
        assert out == b"hello"
        assert decompressor.eof == (not begun)
        if begun:
            assert decompressor.unused_data == b""
            with pytest.raises(slotpack.SlotpackError, match="truncated frame"):
                decompressor.flush()
        else:
            assert decompressor.unused_data == tail
            assert decompressor.flush() == b""
            assert decompressor.eof
            assert decompressor.unused_data == tail


@pytest.mark.parametrize("threads", [1, 3])
def test_compressor_flush_block_makes_the_data_so_far_decodable(threads):
    # Like zlib's Z_SYNC_FLUSH: the bytes so far decode to the data so far, the frame goes on.
    compressor = slotpack.Compressor(block_size=BLOCK, threads=threads, seek_index=True)
    decompressor = slotpack.Decompressor(threads=threads)
    given, out, stream = b"", b"", b""
    for size in (1, 5000, BLOCK, 3 * BLOCK + 7):
        piece = DATA[len(given):len(given) + size]
        given += piece
        written = compressor.compress(piece) + compressor.flush(slotpack.FLUSH_BLOCK)
        stream += written
        out += decompressor.decompress(written)
        while not decompressor.needs_input:
            out += decompressor.decompress(b"")
        out += decompressor.decompress(b"")
        assert out == given
    last = compressor.flush()
    with pytest.raises(ValueError):
        compressor.flush(slotpack.FLUSH_BLOCK)
    out += decompressor.decompress(last) + decompressor.flush()
    assert out == given and decompressor.eof
    assert slotpack.decompress(stream + last) == given
    with pytest.raises(ValueError, match="mode"):
        slotpack.Compressor().flush(0)


def test_strict_decompressor_refuses_data_after_the_frames():
    frame = slotpack.compress(b"hello")
    decompressor = slotpack.Decompressor(strict=True)
    with pytest.raises(slotpack.SlotpackError, match="data after the last frame"):
        decompressor.decompress(frame + b"trailing")
        decompressor.flush()


@pytest.mark.parametrize("cut_at", [1, 4, 10, 16, 30, -9, -1])
def test_flush_inside_a_frame_is_truncated(cut_at):
    decompressor = slotpack.Decompressor()
    decompressor.decompress(FRAME[:cut_at])
    with pytest.raises(slotpack.SlotpackError, match="truncated frame"):
        decompressor.flush()


def test_flush_of_nothing_is_not_a_frame():
    with pytest.raises(slotpack.SlotpackError, match="not a slotpack frame"):
        slotpack.Decompressor().flush()


def test_changed_bytes_in_a_stream_never_give_wrong_content():
    data = mixed_data(3000)
    frame = slotpack.compress(data, block_checksum=True, seek_index=True)
    for i in range(len(frame)):
        damaged = bytearray(frame)
        damaged[i] ^= 0x08
        try:
            out = decompress_in_pieces(bytes(damaged), [7, 300, 1])
        except slotpack.SlotpackError:
            continue
        assert out == data


def test_decompressor_errors_end_it():
    decompressor = slotpack.Decompressor()
    damaged = bytearray(slotpack.compress(DATA, block_size=BLOCK))
    damaged[-1] ^= 1  # the content check
    with pytest.raises(slotpack.SlotpackError, match="content checksum mismatch"):
        decompressor.decompress(damaged)
    with pytest.raises(ValueError, match="failed"):
        decompressor.decompress(b"")


def test_one_object_shared_by_threads_is_safe():
    # Calls from several threads are serialised by the object: none crashes or fails (the
    # order of the pieces in the frame is the threads' own affair).
    compressor = slotpack.Compressor(block_size=BLOCK, threads=2)
    failures = []

    def write(piece):
        try:
            for _ in range(20):
                compressor.compress(piece)
        except Exception as failure:  # reported below, in the test's thread
            failures.append(failure)

    threads = [threading.Thread(target=write, args=(bytes([65 + i]) * 50000,))
               for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    compressor.flush()
    assert failures == []
