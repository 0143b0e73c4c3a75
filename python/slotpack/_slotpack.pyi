"""Types of the compiled module; the package ``slotpack`` re-exports its public names."""

from typing import Any, Optional, Tuple, Union

import array
import mmap

# What the functions read through the buffer protocol: any contiguous buffer.
Buffer = Union[bytes, bytearray, memoryview, array.array, mmap.mmap, Any]

__version__: str
FRAME_MIN_BLOCK_SIZE: int
FRAME_MAX_BLOCK_SIZE: int
FRAME_DEFAULT_BLOCK_SIZE: int

class SlotpackError(ValueError):
    """Damaged or foreign input; the message is the library's."""

def compress(data: Buffer, *, block_size: int = 1048576, threads: int = 1,
             content_checksum: bool = True, block_checksum: bool = False,
             seek_index: bool = False, level: int = 1, fast_decode: bool = False) -> bytes:
    """Compresses the bytes of any contiguous buffer into one frame and returns it."""

def decompress(data: Buffer, *, threads: int = 1, max_length: int = -1) -> bytes:
    """Decodes all frames of `data`, verifying every checksum, and returns the content; at
    most max_length bytes are allocated when it is not negative."""

def decompress_into(data: Buffer, out: Buffer, *, threads: int = 1) -> int:
    """Decodes all frames of `data` into the writable buffer `out`; returns the size written."""

def _frame_header(data: Buffer) -> Tuple[Optional[int], int, bool, bool, bool, int]: ...

FLUSH_BLOCK: int
FLUSH_FRAME: int

class Compressor:
    """Writes one frame from data given in pieces."""
    def __init__(self, *, block_size: int = 1048576, threads: int = 1,
                 content_checksum: bool = True, block_checksum: bool = False,
                 seek_index: bool = False, content_size: Optional[int] = None,
                 level: int = 1, fast_decode: bool = False) -> None: ...
    def compress(self, data: Buffer) -> bytes:
        """Takes data and returns the frame bytes now ready."""
    def flush(self, mode: int = ...) -> bytes:
        """FLUSH_FRAME (default): ends the frame and returns its last bytes; FLUSH_BLOCK: makes
        all data so far decodable from the bytes returned, and the frame goes on."""

class Decompressor:
    """Decodes frames given in pieces and returns their content."""
    def __init__(self, *, threads: int = 1, strict: bool = False) -> None: ...
    def decompress(self, data: Buffer, max_length: int = -1) -> bytes:
        """Returns the content that `data` completes, at most max_length bytes if not negative."""
    def flush(self) -> bytes:
        """Declares the end of the data; raises SlotpackError inside a frame."""
    @property
    def eof(self) -> bool: ...
    @property
    def unused_data(self) -> bytes: ...
    @property
    def needs_input(self) -> bool: ...

class SeekIndex:
    """The seek indexes of a file of frames, for decoding any range of its content."""
    @staticmethod
    def from_buffer(data: Buffer) -> Optional["SeekIndex"]: ...
    @staticmethod
    def from_descriptor(fd: int, size: int, owner: Any = None) -> Optional["SeekIndex"]: ...
    @staticmethod
    def from_file(file: Any, size: int) -> Optional["SeekIndex"]: ...
    def read(self, offset: int, length: int) -> bytes: ...
    def readinto(self, offset: int, out: Buffer) -> int: ...
    @property
    def content_size(self) -> int: ...
    @property
    def block_size(self) -> int: ...
    @property
    def blocks(self) -> int: ...
    @property
    def frames(self) -> int: ...
    @property
    def compressed_size(self) -> int: ...

class block:
    """Single blocks, without a frame."""
    MAX_BLOCK_SIZE: int
    @staticmethod
    def compress(data: Buffer, *, level: int = 1, fast_decode: bool = False) -> bytes: ...
    @staticmethod
    def decompress(data: Buffer) -> bytes: ...
