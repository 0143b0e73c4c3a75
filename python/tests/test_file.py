"""slotpack.open: files through every mode, as paths and as file objects, and seek() with and
without a seek index."""

import io
import os
import shutil

import pytest

import slotpack
from conftest import mixed_data

BLOCK = 1 << 16
DATA = mixed_data(4 * BLOCK + 777)
TEXT = "".join(f"line {i}: été, 日本, {'x' * (i % 70)}\n" for i in range(6000))


def write(path, data, **options):
    with slotpack.open(path, "wb", block_size=BLOCK, **options) as f:
        assert f.write(data) == len(data)


@pytest.mark.parametrize("as_path", [str, os.fsencode, lambda p: p], ids=["str", "bytes", "Path"])
def test_write_and_read_by_path(tmp_path, as_path):
    path = tmp_path / "data.slp"
    write(as_path(path), DATA)
    assert slotpack.decompress(path.read_bytes()) == DATA
    with slotpack.open(as_path(path)) as f:
        assert isinstance(f, io.BufferedIOBase)
        assert f.readable() and not f.writable() and f.seekable()
        assert f.read() == DATA
        assert f.read() == b""
    assert f.closed


@pytest.mark.parametrize("size", [0, 1, BLOCK - 1, BLOCK, BLOCK + 1])
@pytest.mark.parametrize("seek_index", [True, False], ids=["index", "no index"])
def test_edge_sizes(tmp_path, size, seek_index):
    data = DATA[:size]
    path = tmp_path / "data.slp"
    write(path, data, seek_index=seek_index)
    with slotpack.open(path) as f:
        assert f.read() == data
        assert f.seek(0, io.SEEK_END) == size
        f.seek(max(size - 1, 0))
        assert f.read() == data[-1:]


def test_corpus_files(tmp_path, corpus):
    path = tmp_path / "corpus.slp"
    write(path, corpus, threads=3)
    with slotpack.open(path, threads=3) as f:
        assert f.read() == corpus
        f.seek(len(corpus) // 3)
        assert f.read(100_000) == corpus[len(corpus) // 3:len(corpus) // 3 + 100_000]


def test_file_objects_stay_open(tmp_path):
    buffer = io.BytesIO()
    with slotpack.open(buffer, "wb") as f:
        f.write(DATA)
    assert not buffer.closed
    buffer.seek(0)
    with slotpack.open(buffer) as f:
        assert f.read() == DATA
    assert not buffer.closed


def test_frames_inside_a_larger_file():
    buffer = io.BytesIO()
    buffer.write(b"a header of some other format")
    start = buffer.tell()
    buffer.write(slotpack.compress(DATA, block_size=BLOCK, seek_index=True))
    buffer.seek(start)
    with slotpack.open(buffer) as f:
        f.seek(3 * BLOCK)
        assert f.read(10) == DATA[3 * BLOCK:3 * BLOCK + 10]
        f.seek(5)
        assert f.read() == DATA[5:]


@pytest.mark.parametrize("pieces", [[1], [7], [4096], [BLOCK - 1], [BLOCK + 1], [len(DATA)]],
                         ids=["1", "7", "4096", "block-1", "block+1", "whole"])
def test_writes_of_any_size_give_one_frame(tmp_path, pieces):
    path = tmp_path / "data.slp"
    with slotpack.open(path, "wb", block_size=BLOCK, seek_index=False) as f:
        pos = 0
        while pos < len(DATA):
            n = pieces[0]
            f.write(memoryview(DATA)[pos:pos + n])
            pos += n
        assert f.tell() == len(DATA)
    compressor = slotpack.Compressor(block_size=BLOCK)
    assert path.read_bytes() == compressor.compress(DATA) + compressor.flush()


def test_append_adds_a_frame(tmp_path):
    path = tmp_path / "data.slp"
    write(path, DATA[:1000])
    with slotpack.open(path, "ab", block_size=BLOCK) as f:
        f.write(DATA[1000:])
    with slotpack.open(path) as f:
        assert f.read() == DATA
        f.seek(BLOCK + 3)  # through both frames' indexes
        assert f.read(5) == DATA[BLOCK + 3:BLOCK + 8]


def test_exclusive_creation(tmp_path):
    path = tmp_path / "data.slp"
    with slotpack.open(path, "xb") as f:
        f.write(b"abc")
    with pytest.raises(FileExistsError):
        slotpack.open(path, "xb")
    with pytest.raises(FileExistsError):
        slotpack.open(path, "xt")
    assert slotpack.decompress(path.read_bytes()) == b"abc"


@pytest.mark.parametrize("newline", [None, "", "\n", "\r\n"])
@pytest.mark.parametrize("encoding", ["utf-8", "utf-16-le", "latin-1"])
def test_text_modes_behave_as_plain_text_files(tmp_path, encoding, newline):
    # A plain text file opened with the same arguments is the oracle: same bytes, same lines.
    compressed, plain = tmp_path / "text.slp", tmp_path / "text.txt"
    options = {"encoding": encoding, "newline": newline,
               "errors": "replace" if encoding == "latin-1" else None}
    for mode in ("wt", "at"):
        with slotpack.open(compressed, mode, **options) as f, open(plain, mode, **options) as g:
            assert isinstance(f, io.TextIOWrapper)
            f.write(TEXT)
            g.write(TEXT)
        assert slotpack.decompress(compressed.read_bytes()) == plain.read_bytes()
        with slotpack.open(compressed, "rt", **options) as f, open(plain, "rt", **options) as g:
            assert list(f) == list(g)


def test_reading_by_lines_readinto_and_copyfileobj(tmp_path):
    path = tmp_path / "text.slp"
    data = TEXT.encode()
    write(path, data)
    with slotpack.open(path) as f:
        assert list(f) == data.splitlines(keepends=True)
    with slotpack.open(path) as f:
        assert f.readline() == data.splitlines(keepends=True)[0]
        assert f.readline(3) == data.splitlines(keepends=True)[1][:3]
    with slotpack.open(path) as f:
        out = bytearray(len(data) + 10)
        view = memoryview(out)
        got = 0
        while True:
            n = f.readinto(view[got:got + 5000])
            if n == 0:
                break
            got += n
        assert out[:got] == data
    copy = io.BytesIO()
    with slotpack.open(path) as f:
        shutil.copyfileobj(f, copy)
    assert copy.getvalue() == data
    # And back: copying plain data into a file that compresses it.
    target = tmp_path / "copy.slp"
    with slotpack.open(target, "wb") as f:
        shutil.copyfileobj(io.BytesIO(data), f, 12345)
    assert slotpack.decompress(target.read_bytes()) == data


BOUNDARIES = sorted({max(0, b * BLOCK + d) for b in range(6) for d in (-1, 0, 1)})


@pytest.mark.parametrize("indexed", [True, False], ids=["index", "no index"])
def test_seek_to_every_block_boundary(tmp_path, indexed):
    path = tmp_path / "data.slp"
    write(path, DATA, seek_index=indexed)
    with slotpack.open(path) as f:
        for target in BOUNDARIES + BOUNDARIES[::-1]:
            # Past the end, the position stops at the end, as in gzip files.
            assert f.seek(target) == min(target, len(DATA))
            assert f.tell() == min(target, len(DATA))
            assert f.read(100) == DATA[target:target + 100]
            assert f.tell() == min(target + 100, len(DATA))
        # Relative seeks, from the end, and reads across the boundaries.
        assert f.seek(-10, io.SEEK_END) == len(DATA) - 10
        assert f.read() == DATA[-10:]
        f.seek(BLOCK - 5)
        assert f.seek(3, io.SEEK_CUR) == BLOCK - 2
        assert f.read(BLOCK + 4) == DATA[BLOCK - 2:2 * BLOCK + 2]
        f.seek(len(DATA) + 100)
        assert f.read(10) == b""
        with pytest.raises((ValueError, OSError)):
            f.seek(-1)


def test_seek_in_a_file_object_without_a_descriptor():
    buffer = io.BytesIO(slotpack.compress(DATA, block_size=BLOCK, seek_index=True))
    with slotpack.open(buffer) as f:
        for target in BOUNDARIES[::-1]:
            f.seek(target)
            assert f.read(50) == DATA[target:target + 50]


def test_stream_without_seek(tmp_path):
    class Pipe(io.RawIOBase):
        def __init__(self, data):
            self._data = io.BytesIO(data)

        def readable(self):
            return True

        def readinto(self, b):
            return self._data.readinto(memoryview(b)[:1000])

    with slotpack.open(Pipe(slotpack.compress(DATA))) as f:
        assert not f.seekable()
        assert f.read(10) == DATA[:10]
        assert f.read() == DATA[10:]


DAMAGED_FILES = {
    "not a frame": (b"hello, world", "not a slotpack frame"),
    "empty": (b"", "not a slotpack frame"),
    "truncated": (slotpack.compress(DATA, block_size=BLOCK)[:-3], "truncated frame"),
    "content check": (slotpack.compress(b"abc")[:-1] + b"\0", "content checksum mismatch"),
    "data after the frame": (slotpack.compress(b"abc") + b"\n",
                             "data after the last frame is not a slotpack frame|truncated"),
}


@pytest.mark.parametrize("name", DAMAGED_FILES, ids=list(DAMAGED_FILES))
def test_damaged_files_raise_slotpack_error(tmp_path, name):
    content, message = DAMAGED_FILES[name]
    path = tmp_path / "damaged.slp"
    path.write_bytes(content)
    with slotpack.open(path) as f, pytest.raises(slotpack.SlotpackError, match=message):
        f.read()
    with slotpack.open(path, "rt", encoding="latin-1") as f, \
            pytest.raises(slotpack.SlotpackError, match=message):
        list(f)


def test_damaged_seek_index_is_an_error_never_a_wrong_slice(tmp_path):
    # Every byte of the file's tail (the index, its footer, the frame's end) changed in turn:
    # a seek and read either fail with SlotpackError or give the right bytes.
    frame = slotpack.compress(DATA, block_size=BLOCK, seek_index=True)
    path = tmp_path / "damaged.slp"
    caught = 0
    for i in range(len(frame) - 100, len(frame)):
        damaged = bytearray(frame)
        damaged[i] ^= 0x40
        path.write_bytes(damaged)
        for target in (BLOCK - 1, 3 * BLOCK + 5):
            try:
                with slotpack.open(path) as f:
                    f.seek(target)
                    piece = f.read(BLOCK)
            except slotpack.SlotpackError:
                caught += 1
                continue
            assert piece == DATA[target:target + BLOCK]
    assert caught > 0


@pytest.mark.parametrize("mode, options, error", [
    ("rw", {}, ValueError),
    ("r+b", {}, ValueError),
    ("rbt", {}, ValueError),
    ("rb", {"encoding": "utf-8"}, ValueError),
    ("wb", {"newline": ""}, ValueError),
    ("wb", {"block_size": 12345}, ValueError),
    ("wb", {"threads": -1}, TypeError),
], ids=["rw", "r+b", "rbt", "binary encoding", "binary newline", "block size", "threads"])
def test_bad_arguments(tmp_path, mode, options, error):
    path = tmp_path / "never.slp"
    with pytest.raises(error) as caught:
        slotpack.open(path, mode, **options)
    assert not isinstance(caught.value, slotpack.SlotpackError)
    assert not path.exists()


def test_bad_file_argument_and_closed_files(tmp_path):
    with pytest.raises(TypeError):
        slotpack.open(42.5)
    path = tmp_path / "data.slp"
    f = slotpack.open(path, "wb")
    with pytest.raises(io.UnsupportedOperation):
        f.read()
    f.close()
    f.close()
    with pytest.raises(ValueError):
        f.write(b"x")
    f = slotpack.open(path)
    with pytest.raises(io.UnsupportedOperation):
        f.write(b"x")
    f.close()
    with pytest.raises(ValueError):
        f.read()


@pytest.mark.parametrize("cut", [17, BLOCK // 2, -30, -9, -1], ids=["in the header", "in a block",
                                                                    "in the index", "at the end mark",
                                                                    "in the footer"])
@pytest.mark.parametrize("how", ["path", "text", "file object"])
def test_truncated_file_raises_eof_error(tmp_path, cut, how):
    # As gzip and lzma files do; the error is a SlotpackError too, for callers that catch that.
    frame = slotpack.compress(DATA, block_size=BLOCK, seek_index=True)
    path = tmp_path / "cut.slp"
    path.write_bytes(frame[:cut])
    source = io.BytesIO(frame[:cut]) if how == "file object" else path
    with slotpack.open(source, "rt" if how == "text" else "rb", **(
            {"encoding": "latin-1"} if how == "text" else {})) as f:
        with pytest.raises(EOFError, match="truncated frame") as caught:
            f.read()
    assert isinstance(caught.value, slotpack.SlotpackError)
