"""slotpack where fsspec and Dask open files: the "slotpack" compression and ".slp" inferred,
Dask's own readers on .slp files in worker processes, ranges read through any seekable file
object by the seek index alone, and slotpack.dask.read_text, which splits one file into
partitions at block boundaries."""

import io
import subprocess
import sys

import pytest

fsspec = pytest.importorskip("fsspec")
db = pytest.importorskip("dask.bag")

import slotpack  # noqa: E402
import slotpack.dask  # noqa: E402
from conftest import mixed_data  # noqa: E402

BLOCK = 1 << 16
TEXT = "".join(f"{i:06d} host{i % 7} {'ERROR' if i % 13 == 0 else 'INFO'} {'x' * (i % 50)}\n"
               for i in range(20_000))


def write_text(path, text, **options):
    with slotpack.open(path, "wt", encoding="utf-8", newline="", block_size=BLOCK,
                       **options) as f:
        f.write(text)


@pytest.mark.parametrize("compression", ["slotpack", "infer"])
@pytest.mark.parametrize("mode", ["b", "t"])
def test_fsspec_open_writes_and_reads(tmp_path, compression, mode):
    path = str(tmp_path / "log.slp")
    data = TEXT if mode == "t" else TEXT.encode()
    with fsspec.open(path, "w" + mode, compression=compression) as f:
        f.write(data)
    assert slotpack.decompress((tmp_path / "log.slp").read_bytes()) == TEXT.encode()
    with fsspec.open(path, "r" + mode, compression=compression) as f:
        assert f.read() == data
    assert "slotpack" in fsspec.available_compressions()


def test_registered_when_fsspec_is_imported_after_slotpack(tmp_path):
    write_text(tmp_path / "a.slp", "one\ntwo\n")
    script = ("import sys, slotpack\n"
              "assert 'fsspec' not in sys.modules\n"
              "import fsspec\n"
              "with fsspec.open(sys.argv[1], 'rt', compression='infer') as f:\n"
              "    assert f.read() == 'one\\ntwo\\n'\n")
    subprocess.run([sys.executable, "-c", script, str(tmp_path / "a.slp")], check=True)


@pytest.mark.parametrize("scheduler", ["threads", "processes"])
def test_dask_read_text_reads_slp_files(tmp_path, scheduler):
    # The worker processes never import slotpack themselves: the inferred compression does.
    cut = TEXT.index("\n", len(TEXT) // 3) + 1
    halves = [TEXT[:cut], TEXT[cut:]]
    for i, half in enumerate(halves):
        write_text(tmp_path / f"part{i}.slp", half)
    lines = db.read_text(str(tmp_path / "*.slp"))
    assert lines.npartitions == 2
    assert lines.compute(scheduler=scheduler) == TEXT.splitlines(keepends=True)


def test_dask_read_csv_reads_csv_slp_files(tmp_path):
    dd = pytest.importorskip("dask.dataframe")
    rows = "".join(f"{i},{i * i},{'abc'[i % 3]}\n" for i in range(5000))
    for i in range(3):
        write_text(tmp_path / f"t{i}.csv.slp", "n,square,letter\n" + rows)
    frame = dd.read_csv(str(tmp_path / "*.csv.slp"), blocksize=None)
    result = frame.compute(scheduler="processes")
    assert len(result) == 15000 and frame.npartitions == 3
    assert int(result["square"].sum()) == 3 * sum(i * i for i in range(5000))


class CountingFile(io.BytesIO):
    """A seekable file object without a descriptor that counts the bytes read from it."""

    def __init__(self, data):
        super().__init__(data)
        self.bytes_read = 0

    def read(self, size=-1):
        out = super().read(size)
        self.bytes_read += len(out)
        return out

    def readinto(self, b):
        n = super().readinto(b)
        self.bytes_read += n
        return n

    def fileno(self):
        raise io.UnsupportedOperation("no descriptor")


class RemoteFile(fsspec.spec.AbstractBufferedFile):
    """An fsspec file of a remote store, unbuffered, counting the bytes it fetches."""

    def __init__(self, data):
        self.data = data
        self.bytes_read = 0
        super().__init__(fsspec.filesystem("memory"), "remote.slp", size=len(data),
                         cache_type="none")

    def _fetch_range(self, start, end):
        self.bytes_read += min(end, len(self.data)) - start
        return self.data[start:end]


@pytest.mark.parametrize("make", [CountingFile, RemoteFile], ids=["file object", "fsspec file"])
@pytest.mark.parametrize("target", [0, 5 * BLOCK + 1, 12 * BLOCK - 100])
def test_seek_reads_only_the_covering_blocks(make, target):
    data = mixed_data(32 * BLOCK + 99, seed=3)
    frame = slotpack.compress(data, block_size=BLOCK, seek_index=True)
    index = slotpack._slotpack.SeekIndex.from_buffer(frame)
    # The index, the frame header (and a few bytes around them), each block's header (9 bytes
    # at most, checked against its entry) and the blocks that cover the range, no more: a
    # frame's blocks are exactly what slotpack.block.compress makes.
    covering = range(target // BLOCK, (target + 4096 - 1) // BLOCK + 1)
    budget = 8 * index.blocks + 9 * index.blocks + 21 + 16 + 32 + sum(
        len(slotpack.block.compress(data[k * BLOCK:(k + 1) * BLOCK])) for k in covering)
    f = make(frame)
    with slotpack.open(f) as z:
        z.seek(target)
        assert z.read(4096) == data[target:target + 4096]
    assert f.bytes_read <= budget
    assert f.bytes_read < len(frame) / 8


LINE_SETS = {
    "log lines": TEXT,
    "lines longer than blocks": "".join(f"{i} {'y' * (i * 9001 % (3 * BLOCK))}\n"
                                        for i in range(40)),
    "no last line end": TEXT + "last line without an end",
    "a line end on every block boundary": ("z" * (BLOCK - 1) + "\n") * 12,
    "a line start on every block boundary": "\n" + ("z" * (BLOCK - 1) + "\n") * 12,
    "crlf and other separators": "".join(f"{i}\r\n{i}\x0c\u2028é\n" for i in range(30_000)),
    "one line": "q" * (5 * BLOCK),
    "empty": "",
}


@pytest.mark.parametrize("name", LINE_SETS, ids=list(LINE_SETS))
@pytest.mark.parametrize("blocksize", [BLOCK, 3 * BLOCK, "1MiB"])
def test_split_reader_gives_every_line_once(tmp_path, name, blocksize):
    text = LINE_SETS[name]
    write_text(tmp_path / "big.log.slp", text)
    lines = slotpack.dask.read_text(str(tmp_path / "big.log.slp"), blocksize=blocksize)
    size = len(text.encode())
    step = blocksize if isinstance(blocksize, int) else 1 << 20
    assert lines.npartitions == max(1, -(-size // step))
    parts = lines.map_partitions(lambda part: [list(part)]).compute(scheduler="threads")
    # Lines end at "\n" only, each line is whole and in one partition, in order.
    pieces = text.split("\n")
    expected = [piece + "\n" for piece in pieces[:-1]] + ([pieces[-1]] if pieces[-1] else [])
    assert [line for part in parts for line in part] == expected


def test_split_reader_on_many_files_and_without_an_index(tmp_path):
    write_text(tmp_path / "a.slp", TEXT)
    write_text(tmp_path / "b.slp", TEXT[:5000], seek_index=False)
    lines = slotpack.dask.read_text([str(tmp_path / "a.slp"), str(tmp_path / "b.slp")],
                                    blocksize=2 * BLOCK)
    size = len(TEXT.encode())
    assert lines.npartitions == -(-size // (2 * BLOCK)) + 1
    assert "".join(lines.compute(scheduler="processes")) == TEXT + TEXT[:5000]
    with pytest.raises(ValueError, match="blocksize"):
        slotpack.dask.read_text(str(tmp_path / "a.slp"), blocksize=0)
    with pytest.raises(OSError, match="no files"):
        slotpack.dask.read_text(str(tmp_path / "none*.slp"))
    with pytest.raises(ValueError, match="encoding"):
        slotpack.dask.read_text(str(tmp_path / "a.slp"), encoding="utf-16")
