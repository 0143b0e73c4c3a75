"""slotpack.block: single blocks, always decoded by the checked decoder."""

import array
import mmap
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import slotpack
import slotpack.block
from conftest import corpus_files, corpus_ids, mixed_data

SIZES = [0, 1, 2, 4, 5, 214, 215, 216, 4095, 4096, 65537, 1 << 20]


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("kind", ["mixed", "zeros", "random"])
def test_round_trip_of_generated_data(size, kind):
    data = {"mixed": mixed_data(size), "zeros": bytes(size),
            "random": np.random.default_rng(size).bytes(size)}[kind]
    block = slotpack.block.compress(data)
    assert slotpack.block.decompress(block) == data
    assert slotpack.block.compress(data) == block  # fixed to the bit, whatever the buffer held


@pytest.mark.parametrize("path", corpus_files(), ids=corpus_ids())
def test_round_trip_of_corpus_files(path):
    data = path.read_bytes()
    block = slotpack.block.compress(data)
    assert len(block) <= len(data) + 9 + 234
    assert slotpack.block.decompress(block) == data


def test_known_blocks():
    # The byte 78 in a compressed block of 12 bytes: header 05 0c 01, one control word, the
    # literal, and four zero bytes that no decoder reads but that must not carry stale memory.
    assert slotpack.block.compress(b"x") == bytes.fromhex("050c01 00000080 78 00000000")
    # Data of up to 215 bytes gets the 3-byte header, longer data the 9-byte one.
    assert slotpack.block.compress(bytes(215))[0] & 0x02 == 0
    assert slotpack.block.compress(bytes(216))[0] & 0x02 == 0x02
    # Incompressible data comes out stored: header, then the data as it is.
    data = np.random.default_rng(7).bytes(1000)
    assert slotpack.block.compress(data) == bytes.fromhex("06 f1030000 e8030000") + data


def test_empty_data_gives_empty_bytes():
    assert slotpack.block.compress(b"") == b""
    assert slotpack.block.decompress(b"") == b""


BUFFER_KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview slice": lambda d: memoryview(b"??" + d + b"??")[2:-2],
    "array.array": lambda d: array.array("B", d),
    "numpy uint8": lambda d: np.frombuffer(d, dtype=np.uint8).copy(),
    "numpy 2-d Fortran": lambda d: np.asfortranarray(np.frombuffer(d, np.uint8).reshape(8, -1)),
}


@pytest.mark.parametrize("kind", BUFFER_KINDS, ids=list(BUFFER_KINDS))
def test_any_contiguous_buffer_is_read_in_place(kind):
    data = mixed_data(4096)
    source = BUFFER_KINDS[kind](data)
    expected = slotpack.block.compress(memoryview(source).tobytes(order="A"))
    block = slotpack.block.compress(source)
    assert block == expected
    as_block = BUFFER_KINDS["numpy uint8" if kind == "numpy 2-d Fortran" else kind]
    assert slotpack.block.decompress(as_block(block)) == memoryview(source).tobytes(order="A")
    # numpy arrays of wider types are read as their bytes
    wide = np.arange(1000, dtype=np.float64)
    assert slotpack.block.decompress(slotpack.block.compress(wide)) == wide.tobytes()


@pytest.mark.parametrize("argument", ["text", 7, None, [1, 2], np.arange(10)[::2]],
                         ids=["str", "int", "None", "list", "strided"])
def test_bad_arguments_are_type_or_value_errors(argument):
    # A strided array has no contiguous bytes to read in place: numpy refuses the buffer.
    for function in (slotpack.block.compress, slotpack.block.decompress):
        with pytest.raises((TypeError, ValueError, BufferError)) as caught:
            function(argument)
        assert not isinstance(caught.value, slotpack.SlotpackError)


def test_data_over_the_block_limit_is_a_value_error():
    # Anonymous memory that is never touched: the size is refused before any byte is read.
    size = slotpack.block.MAX_BLOCK_SIZE + 1
    try:
        area = mmap.mmap(-1, size)
    except (OSError, OverflowError, ValueError):
        pytest.skip("no address space for the oversized buffer")
    with area, pytest.raises(ValueError, match="too large for one block") as caught:
        slotpack.block.compress(area)
    assert not isinstance(caught.value, slotpack.SlotpackError)


def block_of(size):
    return slotpack.block.compress(mixed_data(size))


DAMAGED = {
    "one byte": (b"\x05", "truncated block"),
    "short header cut": (block_of(100)[:2], "truncated block"),
    "long header cut": (block_of(1000)[:8], "truncated block"),
    "payload cut by one": (block_of(1000)[:-1], "truncated block"),
    "payload cut to the header": (block_of(1000)[:9], "truncated block"),
    "a byte after the block": (block_of(1000) + b"\x00", "data after the block"),
    "stored block sizes disagree": (bytes.fromhex("06 0d000000 05000000") + b"abcd",
                                    "corrupt block"),
    "stored block claims 4 GiB": (bytes.fromhex("06 0d000000 ffffffff") + b"abcd",
                                  "corrupt block"),
    "compressed block claims 4 GiB": (bytes.fromhex("07 0d000000 ffffffff") + b"abcd",
                                      "larger than max_output_size"),
    "compressed block larger than its bound": (bytes.fromhex("07 1c010000 0a000000") + bytes(275),
                                               "corrupt block"),
    "zero data bytes": (bytes.fromhex("040300"), "corrupt block"),
    "not a block": (b"hello, world", "truncated block|corrupt block|data after the block"),
}


@pytest.mark.parametrize("name", DAMAGED, ids=list(DAMAGED))
def test_damaged_blocks_raise_slotpack_error(name):
    block, message = DAMAGED[name]
    with pytest.raises(slotpack.SlotpackError, match=message) as caught:
        slotpack.block.decompress(block)
    assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("size", [1, 100, 216, 3000])
def test_every_cut_and_byte_change_is_caught_or_decodes(size):
    data = mixed_data(size)
    block = slotpack.block.compress(data)
    for cut in range(1, len(block)):
        with pytest.raises(slotpack.SlotpackError):
            slotpack.block.decompress(block[:cut])
    # A changed byte may still make a valid block (a literal changed, say); it must then decode
    # to the stated size, never crash or read beyond the block.
    for i in range(len(block)):
        for flip in (0x01, 0x80, 0xFF):
            damaged = bytearray(block)
            damaged[i] ^= flip
            try:
                out = slotpack.block.decompress(damaged)
            except slotpack.SlotpackError:
                continue
            assert len(out) == int.from_bytes(
                damaged[2:3] if damaged[0] & 2 == 0 else damaged[5:9], "little")


def test_python_threads_compress_at_once():
    inputs = [mixed_data(1 << 20, seed=s) for s in range(8)]
    expected = [slotpack.block.compress(d) for d in inputs]
    results = [None] * len(inputs)

    def work(i):
        for _ in range(3):
            block = slotpack.block.compress(inputs[i])
            assert slotpack.block.decompress(block) == inputs[i]
        results[i] = block

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def test_what_one_call_allocates_is_capped():
    # A long run takes a few bytes: the block's length bounds nothing, the caller's limit does.
    data = bytes(slotpack.block.DEFAULT_MAX_OUTPUT_SIZE + 4)
    block = slotpack.block.compress(data)
    assert len(block) < 100
    with pytest.raises(slotpack.SlotpackError, match="larger than max_output_size"):
        slotpack.block.decompress(block)
    assert slotpack.block.decompress(block, max_output_size=len(data)) == data
    with pytest.raises(slotpack.SlotpackError, match="larger than max_output_size"):
        slotpack.block.decompress(block, max_output_size=len(data) - 1)


def test_a_block_that_claims_gigabytes_is_refused_under_a_memory_limit():
    # Before anything is allocated: the same SlotpackError with little memory as with much.
    script = textwrap.dedent("""
        import resource, sys
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        import slotpack
        try:
            slotpack.block.decompress(bytes.fromhex("07 19000000 ffffffff") + bytes(16))
        except slotpack.SlotpackError as e:
            print("SlotpackError", e)
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ), timeout=60)
    assert done.stdout.startswith("SlotpackError"), done.stdout + done.stderr
