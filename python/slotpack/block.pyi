from ._slotpack import Buffer

MAX_BLOCK_SIZE: int

def compress(data: Buffer, *, level: int = 1, fast_decode: bool = False) -> bytes:
    """Compresses the bytes of any contiguous buffer into one block (empty data: empty bytes)."""

def decompress(data: Buffer) -> bytes:
    """Decodes one whole block through the checked decoder; SlotpackError on damaged input."""
