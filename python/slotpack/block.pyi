from ._slotpack import Buffer

MAX_BLOCK_SIZE: int
DEFAULT_MAX_OUTPUT_SIZE: int

def compress(data: Buffer, *, level: int = 1, fast_decode: bool = False) -> bytes:
    """Compresses the bytes of any contiguous buffer into one block (empty data: empty bytes)."""

def decompress(data: Buffer, *, max_output_size: int = ...) -> bytes:
    """Decodes one whole block through the checked decoder; SlotpackError on damaged input or
    data larger than max_output_size (DEFAULT_MAX_OUTPUT_SIZE unless given)."""
