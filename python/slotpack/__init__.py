"""slotpack: fast compression whose matches name one of 4096 hash slots instead of a distance.

Frames (the format of the ``slotpack`` tool, with checksums and an optional seek index):

    compress(data, *, block_size=1 << 20, threads=1, content_checksum=True,
             block_checksum=False, seek_index=False) -> bytes
    decompress(data, *, threads=1, max_length=-1) -> bytes
    decompress_into(data, out) -> int   into a writable buffer of the caller's
    frame_info(data) -> FrameInfo       content size, block size and checks, from the header
    Compressor, Decompressor      streaming objects, as zlib.compressobj and lz4.frame have;
                                  Compressor.flush(FLUSH_BLOCK) makes the data so far decodable
    open(file, mode="rb", ...)    files, binary or text, with seek() on reading

Single blocks without a frame: ``slotpack.block.compress`` and ``slotpack.block.decompress``.
A numcodecs/Zarr codec: ``slotpack.numcodecs.Slotpack``. An fsspec compression, "slotpack",
inferred from ".slp" (so Dask's read_text and read_csv read .slp files), and
``slotpack.dask.read_text``, which splits one large indexed file into partitions.

Every function takes any contiguous buffer (bytes, bytearray, memoryview, numpy arrays) without
copying it, returns bytes, and releases the GIL while the library works. Damaged or foreign
input raises SlotpackError, a subclass of ValueError.
"""

from . import _fsspec, block
from ._file import SlotpackFile, open
from ._info import FrameInfo, frame_info
from ._slotpack import (FLUSH_BLOCK, FLUSH_FRAME, Compressor, Decompressor, SlotpackError,
                        __version__, compress, decompress, decompress_into)

_fsspec.install()

__all__ = ["FLUSH_BLOCK", "FLUSH_FRAME", "Compressor", "Decompressor", "FrameInfo",
           "SlotpackError", "SlotpackFile", "block", "compress", "decompress", "decompress_into",
           "frame_info", "open", "__version__"]
