"""slotpack.open: frames in files, read and written like gzip and bz2 files."""

import builtins
import io
import os
import stat
from typing import IO, TYPE_CHECKING, Any, Literal, Optional, Union, overload

from ._slotpack import Compressor, Decompressor, SeekIndex, SlotpackError

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer, WriteableBuffer

# Compressed bytes read from the file at a time, and the read buffer of the content.
_CHUNK = 1 << 17
_BUFFER_SIZE = 1 << 17

# The library's text for input that ends inside a frame; open() raises EOFError for it, as
# gzip and lzma files do.
_TRUNCATED = "truncated frame"



class _TruncatedFile(SlotpackError, EOFError):
    """A file that ends inside a frame: an EOFError, as gzip and lzma files raise, and a
    SlotpackError, as every other fault of the input is."""


# What open() and SlotpackFile take as a file: a path or a binary file object.
FileArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]
BinaryMode = Literal["r", "rb", "w", "wb", "a", "ab", "x", "xb"]
TextMode = Literal["rt", "wt", "at", "xt"]


class _FrameReader(io.RawIOBase):
    """The content of the frames in a file, read forward through the streaming decompressor
    or, once seek() finds a seek index, by ranges of blocks through the index."""

    def __init__(self, fp, threads):
        self._fp = fp
        self._threads = threads
        self._start = fp.tell() if fp.seekable() else 0
        self._pos = 0
        self._decompressor = Decompressor(threads=threads, strict=True)
        self._held = b""  # content decoded beyond what the last read asked for
        self._at_end = False
        self._index = None
        self._index_read = False
        self._window = (0, b"")  # the last block range read through the index

    def readable(self):
        return True

    def seekable(self):
        return self._fp.seekable()

    def tell(self):
        return self._pos

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as out:
            if self._index is not None:
                n = self._read_indexed(out)
            else:
                n = self._read_forward(out)
        self._pos += n
        return n

    def readall(self):
        parts = []
        while True:
            part = self.read(max(_BUFFER_SIZE, len(self._held)))
            if not part:
                return b"".join(parts)
            parts.append(part)

    def _read_forward(self, out):
        while not self._held and not self._at_end:
            if not self._decompressor.needs_input:
                self._held = self._decompressor.decompress(b"", len(out))
                continue
            chunk = self._fp.read(_CHUNK)
            if chunk:
                self._held = self._decompressor.decompress(chunk, len(out))
            else:
                # The end of the file must be the end of a frame; nothing else may follow.
                self._at_end = True
                try:
                    self._held = self._decompressor.flush()
                except SlotpackError as error:
                    if str(error) == _TRUNCATED:
                        raise _TruncatedFile(_TRUNCATED) from error
                    raise
        n = min(len(out), len(self._held))
        out[:n] = self._held[:n]
        self._held = self._held[n:]
        return n

    def _read_indexed(self, out):
        size = self._index.content_size
        n = min(len(out), max(size - self._pos, 0))
        if n == 0:
            return 0
        # Whole blocks are decoded once each: a read within the block range of the last one
        # is served from it, a read larger than the buffer's fills goes straight into the
        # caller's buffer. A fill of the buffer stops at the end of the block it starts in,
        # so that a short read after a seek decodes (and reads from the file) one block.
        start, data = self._window
        if start <= self._pos < start + len(data):
            n = min(n, start + len(data) - self._pos)
            out[:n] = data[self._pos - start:self._pos - start + n]
            return n
        block = self._index.block_size
        if n > _BUFFER_SIZE and n >= block:
            return self._index.readinto(self._pos, out[:n])
        start = self._pos - self._pos % block
        data = self._index.read(start, min(block, size - start))
        self._window = (start, data)
        n = min(n, start + len(data) - self._pos)
        out[:n] = data[self._pos - start:self._pos - start + n]
        return n

    def _find_index(self):
        """The seek index of the file, read once; None without one or on a stream."""
        if self._index_read:
            return self._index
        self._index_read = True
        fp = self._fp
        if not fp.seekable():
            return None
        try:
            fd = fp.fileno()
            info = os.fstat(fd)
        except (AttributeError, OSError, io.UnsupportedOperation):
            fd, info = None, None
        if info is not None and stat.S_ISREG(info.st_mode) and self._start == 0:
            self._index = SeekIndex.from_descriptor(fd, info.st_size, fp)
        else:
            # A file object without a descriptor (BytesIO, say), or frames that start inside
            # the file: the index is read through the object, whose position is kept.
            here = fp.tell()
            try:
                end = fp.seek(0, io.SEEK_END)
                self._index = SeekIndex.from_file(_Offset(fp, self._start), end - self._start)
            finally:
                fp.seek(here)
        return self._index

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            offset += self._content_size()
        elif whence != io.SEEK_SET:
            raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
        if offset < 0:
            raise ValueError(f"negative seek position {offset}")
        index = self._find_index()
        if index is not None:
            self._pos = min(offset, index.content_size)
            return self._pos
        # Without an index: back to the start when the target lies behind, then forward.
        if offset < self._pos:
            self._rewind()
        while self._pos < offset:
            if not self.read(min(offset - self._pos, 1 << 20)):
                break
        return self._pos

    def _content_size(self):
        index = self._find_index()
        if index is not None:
            return index.content_size
        while self.read(1 << 20):
            pass
        return self._pos

    def _rewind(self):
        self._fp.seek(self._start)
        self._pos = 0
        self._decompressor = Decompressor(threads=self._threads, strict=True)
        self._held = b""
        self._at_end = False


class _Offset:
    """A file object seen from `start` on, for the seek index of frames inside a file."""

    def __init__(self, fp, start):
        self._fp = fp
        self._start = start

    def seek(self, offset):
        return self._fp.seek(self._start + offset) - self._start

    def readinto(self, b):
        return self._fp.readinto(b)


class SlotpackFile(io.BufferedIOBase):
    """A file of slotpack frames, as gzip.GzipFile is one of gzip members.

    Reading gives the content of every frame in the file, each checked; seek() and tell()
    count content bytes. seek() is fast in a file written with a seek index (a range of
    blocks is read through it) and decodes forward otherwise. Writing makes one frame, which
    close() ends; mode "a" appends a frame to the file's frames. flush() passes the bytes
    written so far to the file but keeps the unfinished block.
    """

    def __init__(self, file: FileArg, mode: str = "rb", *, threads: int = 1,
                 **options: Any) -> None:
        if mode not in ("r", "rb", "w", "wb", "a", "ab", "x", "xb"):
            raise ValueError(f"invalid mode: {mode!r}")
        self._mode = mode[0]
        # The file, the reading buffer and the compressor; None once closed (or when the mode
        # has none).
        self._fp: Any = None
        self._close_fp = False
        self._buffer: Any = None
        self._compressor: Any = None
        # The options of slotpack.compress, checked by its one parser, with a seek index unless
        # told otherwise; made first, so that bad options are refused before a file is created.
        compressor = Compressor(threads=threads, **{"seek_index": True, **options})
        if self._mode != "r":
            self._compressor = compressor
        if isinstance(file, (str, bytes, os.PathLike)):
            self._fp = builtins.open(file, self._mode + "b")
            self._close_fp = True
            self.name = os.fspath(file)
        elif hasattr(file, "read") or hasattr(file, "write"):
            self._fp = file
            self.name = getattr(file, "name", "")
        else:
            raise TypeError("file must be a path or a file object")
        if self._mode == "r":
            self._buffer = io.BufferedReader(_FrameReader(self._fp, threads), _BUFFER_SIZE)
        self._written = 0

    @property
    def mode(self) -> str:
        return "rb" if self._mode == "r" else self._mode + "b"

    @property
    def closed(self) -> bool:
        return self._fp is None

    def close(self) -> None:
        if self._fp is None:
            return
        try:
            if self._compressor is not None:
                self._fp.write(self._compressor.flush())
        finally:
            try:
                if self._close_fp:
                    self._fp.close()
            finally:
                self._fp = None
                self._buffer = None
                self._compressor = None

    def _check(self, reading):
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        if reading and self._mode != "r":
            raise io.UnsupportedOperation("not readable")
        if not reading and self._mode == "r":
            raise io.UnsupportedOperation("not writable")

    def fileno(self) -> int:
        self._check(self._mode == "r")
        return self._fp.fileno()

    def readable(self) -> bool:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        return self._mode == "r"

    def writable(self) -> bool:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        return self._mode != "r"

    def seekable(self) -> bool:
        return self.readable() and self._fp.seekable()

    def read(self, size: Optional[int] = -1) -> bytes:
        self._check(True)
        return self._buffer.read(size)

    def read1(self, size: int = -1) -> bytes:
        self._check(True)
        return self._buffer.read1(size)

    def readinto(self, b: "WriteableBuffer") -> int:
        self._check(True)
        return self._buffer.readinto(b)

    def readinto1(self, b: "WriteableBuffer") -> int:
        self._check(True)
        return self._buffer.readinto1(b)

    def readline(self, size: Optional[int] = -1) -> bytes:
        self._check(True)
        return self._buffer.readline(size)

    def peek(self, size: int = 0) -> bytes:
        self._check(True)
        return self._buffer.peek(size)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        self._check(True)
        return self._buffer.seek(offset, whence)

    def tell(self) -> int:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        return self._buffer.tell() if self._mode == "r" else self._written

    def write(self, data: "ReadableBuffer") -> int:
        self._check(False)
        with memoryview(data) as view:
            size = view.nbytes
        self._fp.write(self._compressor.compress(data))
        self._written += size
        return size

    def flush(self) -> None:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        if self._mode != "r":
            self._fp.flush()

    def __repr__(self) -> str:
        state = "closed" if self._fp is None else self.mode
        return f"<slotpack.SlotpackFile {self.name!r} {state}>"


@overload
def open(file: FileArg, mode: BinaryMode = "rb", *, block_size: int = ..., threads: int = ...,
         content_checksum: bool = ..., block_checksum: bool = ..., seek_index: bool = ...,
         level: int = ..., fast_decode: bool = ...,
         encoding: None = None, errors: None = None, newline: None = None) -> SlotpackFile: ...


@overload
def open(file: FileArg, mode: TextMode, *, block_size: int = ..., threads: int = ...,
         content_checksum: bool = ..., block_checksum: bool = ..., seek_index: bool = ...,
         level: int = ..., fast_decode: bool = ...,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> io.TextIOWrapper: ...


@overload
def open(file: FileArg, mode: str, *, block_size: int = ..., threads: int = ...,
         content_checksum: bool = ..., block_checksum: bool = ..., seek_index: bool = ...,
         level: int = ..., fast_decode: bool = ...,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[SlotpackFile, io.TextIOWrapper]: ...


def open(file: FileArg, mode: str = "rb", *, encoding: Optional[str] = None,
         errors: Optional[str] = None, newline: Optional[str] = None,
         **options: Any) -> Union[SlotpackFile, io.TextIOWrapper]:
    """Opens a file of slotpack frames, by path or as a file object, as gzip.open does.

    mode: "rb" (the default), "wb", "ab" or "xb" for bytes, giving a SlotpackFile (an
    io.BufferedIOBase); "rt", "wt", "at" or "xt" ("r" and "w" are "rb" and "wb") for text,
    giving an io.TextIOWrapper with `encoding`, `errors` and `newline`. Writing takes the
    options of slotpack.compress; it writes a seek index unless seek_index is false, so that
    seek() on reading is fast. threads: worker threads for the frames (0: the process's share
    of the CPUs).
    Reading a file that ends inside a frame raises EOFError (a SlotpackError as well), as gzip
    files do; other damage raises SlotpackError.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("argument 'newline' not supported in binary mode")
    binary = SlotpackFile(file, mode.replace("t", ""), **options)
    if "t" in mode:
        encoding = io.text_encoding(encoding)  # type: ignore[attr-defined]
        return io.TextIOWrapper(binary, encoding, errors, newline)  # type: ignore[arg-type]
    return binary
