"""Single slotpack blocks, without a frame: no checksum, no block size limit below 4 GiB.

A block is self-describing: its 3- or 9-byte header states its own size and the size of its
data. ``decompress`` always uses the checked decoder, which is safe on any bytes, and
allocates no more than its ``max_output_size`` (64 MiB unless given): pass it for larger blocks.
"""

from ._slotpack import block as _block

compress = _block.compress
decompress = _block.decompress
MAX_BLOCK_SIZE: int = _block.MAX_BLOCK_SIZE
DEFAULT_MAX_OUTPUT_SIZE: int = _block.DEFAULT_MAX_OUTPUT_SIZE

__all__ = ["compress", "decompress", "MAX_BLOCK_SIZE", "DEFAULT_MAX_OUTPUT_SIZE"]
