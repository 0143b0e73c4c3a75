"""slotpack: fast compression whose matches name one of 4096 hash slots instead of a distance.

Frames (the format of the ``slotpack`` tool, with checksums and an optional seek index):

    compress(data, *, block_size=1 << 20, threads=1, content_checksum=True,
             block_checksum=False, seek_index=False) -> bytes
    decompress(data) -> bytes
    Compressor, Decompressor      streaming objects, as zlib.compressobj and lz4.frame have
    open(file, mode="rb", ...)    files, binary or text, with seek() on reading

Single blocks without a frame: ``slotpack.block.compress`` and ``slotpack.block.decompress``.
A numcodecs/Zarr codec: ``slotpack.numcodecs.Slotpack``.

Every function takes any contiguous buffer (bytes, bytearray, memoryview, numpy arrays) without
copying it, returns bytes, and releases the GIL while the library works. Damaged or foreign
input raises SlotpackError, a subclass of ValueError.
"""

from . import block
from ._file import SlotpackFile, open
from ._slotpack import (FLUSH_BLOCK, FLUSH_FRAME, Compressor, Decompressor, SlotpackError,
                        __version__, compress, decompress)

__all__ = ["FLUSH_BLOCK", "FLUSH_FRAME", "Compressor", "Decompressor", "SlotpackError",
           "SlotpackFile", "block", "compress", "decompress", "open", "__version__"]
