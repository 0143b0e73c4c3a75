"""slotpack.frame_info: what a frame's header states, without decoding it."""

from typing import TYPE_CHECKING, NamedTuple, Optional

from ._slotpack import _frame_header

if TYPE_CHECKING:
    from ._slotpack import Buffer


class FrameInfo(NamedTuple):
    """The header of a frame: content_size is None where the header does not state it (a
    frame written by a stream of unknown length); the checks are those the frame carries;
    seek_index says whether an index follows the frame; header_size counts the bytes of its
    magic and header."""

    content_size: Optional[int]
    block_size: int
    content_checksum: bool
    block_checksum: bool
    seek_index: bool
    header_size: int


def frame_info(data: "Buffer") -> FrameInfo:
    """Reads the header of the first frame of `data` (any contiguous buffer; its first 16
    bytes after any skippable frames are enough) and returns a FrameInfo, decoding nothing.
    Raises SlotpackError for bytes that do not begin a frame or a damaged header."""
    return FrameInfo(*_frame_header(data))
