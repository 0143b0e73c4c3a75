"""Dask bags of the lines of large slotpack text files, one file read by many workers at once.

dask.bag.read_text reads a compressed file as one partition, as no compression it knows can
start decoding in the middle. A slotpack file written with a seek index can: ``read_text`` here
cuts each such file into partitions at block boundaries, about `blocksize` bytes of text each,
as Dask cuts a plain file, and every partition decodes only its own blocks (and the start of
the next, for its last line):

    import slotpack.dask
    lines = slotpack.dask.read_text("logs/*.log.slp", blocksize="64MiB")
    errors = lines.filter(lambda line: " ERROR " in line).count().compute()

A line belongs to the partition in which it starts, so each partition begins at a line start;
together the partitions give every line once, in order. Files without a seek index are read as
one partition each. Paths and storage_options are fsspec's, so files on any file system that
fsspec reaches work, read through ranges of the file.
"""

import dask.bag
import fsspec
from dask import delayed
from dask.utils import parse_bytes

from ._file import open as _open
from ._slotpack import SeekIndex

__all__ = ["read_text"]

DEFAULT_BLOCKSIZE = 64 << 20


def _ranges(content_size, block_size, blocksize):
    """Content ranges of about `blocksize` bytes each, cut at multiples of the block size."""
    step = max(1, round(blocksize / block_size)) * block_size
    starts = range(0, content_size, step)
    return [(start, min(start + step, content_size)) for start in starts] or [(0, 0)]


def _split(data, encoding, errors):
    """Lines that end at "\n", each with its end; the last one may have none."""
    lines = data.decode(encoding, errors).split("\n")
    last = lines.pop()
    return [line + "\n" for line in lines] + ([last] if last else [])


def _lines(fs, path, start, end, encoding, errors):
    """The lines of the file's content that start in (start, end], and the first line when
    start is 0: a line that begins exactly at `start` belongs to the partition before, which
    reads through its end. `end` None: the whole file."""
    with fs.open(path, "rb") as raw, _open(raw) as f:
        if end is None:
            return _split(f.read(), encoding, errors)
        if start > 0:
            f.seek(start)
            start += len(f.readline())  # the end of the line that the partition before reads
            if start > end:
                return []
        data = f.read(end - start) if end > start else b""
        # The last line, or the line that starts at `end`, runs past the range: read it whole.
        data += f.readline()
    return _split(data, encoding, errors)


def read_text(urlpath, blocksize=DEFAULT_BLOCKSIZE, encoding="utf-8", errors="strict",
              storage_options=None):
    """A dask.bag of the lines (with their line ends) of the slotpack text files that `urlpath`
    names (a path, a glob or a list of them, fsspec URLs included). Each file with a seek index
    (slotpack.open and the tool write one by default) becomes partitions of about `blocksize`
    bytes of text (an int or a string such as "64MiB"), rounded to whole blocks; one without
    becomes one partition. Lines end at "\\n" (a "\\r\\n" stays in the line); the encoding
    must keep ASCII bytes as they are (UTF-8, Latin-1 and the like)."""
    if isinstance(blocksize, str):
        blocksize = parse_bytes(blocksize)
    if blocksize is None or blocksize <= 0:
        raise ValueError(f"blocksize must be a positive size, not {blocksize!r}")
    # Partitions are cut at the byte "\n", which must be the line end and nothing else.
    if "\n".encode(encoding) != b"\n" or "a\n".encode(encoding) != b"a\n":
        raise ValueError(f"the encoding must keep ASCII as it is, as {encoding!r} does not")
    fs, _, paths = fsspec.get_fs_token_paths(urlpath, mode="rb",
                                             storage_options=storage_options or {})
    if not paths:
        raise OSError(f"{urlpath} resolved to no files")
    parts = []
    for path in paths:
        with fs.open(path, "rb") as f:
            index = SeekIndex.from_file(f, fs.size(path))
        if index is None:
            parts.append(delayed(_lines)(fs, path, 0, None, encoding, errors))
            continue
        for start, end in _ranges(index.content_size, index.block_size, blocksize):
            parts.append(delayed(_lines)(fs, path, start, end, encoding, errors))
    return dask.bag.from_delayed(parts)
