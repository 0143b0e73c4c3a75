"""The slotpack codec for numcodecs and Zarr: ``slotpack.numcodecs.Slotpack``.

Importing this module registers the codec with numcodecs under the id "slotpack"; numcodecs
also finds it without the import, through the entry point that the installed package declares
in the group "numcodecs.codecs". A Zarr array stored with it names the codec in its metadata:

    import zarr
    from slotpack.numcodecs import Slotpack
    z = zarr.open("data.zarr", mode="w", shape=(1000, 1000), chunks=(100, 100),
                  dtype="f8", compressor=Slotpack())

Each chunk is one slotpack frame, so a stored chunk can also be read with slotpack.decompress
or the slotpack tool.
"""

import numcodecs
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ndarray_copy

from ._slotpack import FRAME_DEFAULT_BLOCK_SIZE, compress, decompress, decompress_into

__all__ = ["Slotpack"]


class Slotpack(Codec):
    """slotpack frames as a numcodecs codec.

    block_size: a power of 2 from 64 KiB to 64 MiB, the size of the blocks that a chunk is cut
    into; content_checksum: an XXH64 of each chunk's data; block_checksum: an XXH32 of each
    block's data; level: 1 (fastest) to 9 (smallest); fast_decode: chunks that decode faster, a
    little larger. Decoding checks every checksum present and raises slotpack.SlotpackError for
    damaged chunks; it reads chunks of any level, which the chunk does not record.
    """

    codec_id = "slotpack"

    def __init__(self, block_size=FRAME_DEFAULT_BLOCK_SIZE, content_checksum=True,
                 block_checksum=False, level=1, fast_decode=False):
        self.block_size = int(block_size)
        self.content_checksum = bool(content_checksum)
        self.block_checksum = bool(block_checksum)
        self.level = int(level)
        self.fast_decode = bool(fast_decode)
        # Refuses options that the format cannot state now, not at the first chunk.
        compress(b"", block_size=self.block_size, level=self.level)

    def encode(self, buf):
        data = ensure_contiguous_ndarray(buf)
        return compress(data, block_size=self.block_size,
                        content_checksum=self.content_checksum,
                        block_checksum=self.block_checksum, level=self.level,
                        fast_decode=self.fast_decode)

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf)
        if out is None:
            return decompress(data)
        target = ensure_contiguous_ndarray(out)
        if target.nbytes == 0 or not target.flags.writeable:
            return ndarray_copy(decompress(data), out)
        size = decompress_into(data, target.reshape(-1).view("u1"))
        if size != target.nbytes:
            raise ValueError(f"the chunk holds {size} bytes, not the {target.nbytes} of out")
        return out


numcodecs.register_codec(Slotpack)
