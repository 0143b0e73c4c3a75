"""Single slotpack blocks, without a frame: no checksum, no block size limit below 4 GiB.

A block is self-describing: its 3- or 9-byte header states its own size and the size of its
data. ``decompress`` always uses the checked decoder, which is safe on any bytes.
"""

from ._slotpack import block as _block

compress = _block.compress
decompress = _block.decompress
MAX_BLOCK_SIZE: int = _block.MAX_BLOCK_SIZE

__all__ = ["compress", "decompress", "MAX_BLOCK_SIZE"]
