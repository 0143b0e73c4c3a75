// The texts of the errors, as the slotpack tool prints them.
#include <slotpack/frame.h>

#include <cinttypes>
#include <cstdio>

namespace slotpack {

// Writes the text for an error code into the caller's buffer. Codes with a fixed text choose it in
// the switch and share the final snprintf, while those whose text may use `detail` format it and
// return at once. The result is snprintf's count, the length of the full text without its
// terminator, so a result of `capacity` or more means that the text was cut short.
std::size_t frame_error_message(frame_error error, std::uint64_t detail, char* buffer,
                                std::size_t capacity) noexcept {
    // Stays in place for a value that matches no case, such as an integer cast to the enum.
    const char* text = "unknown error";
    switch (error) {
        case frame_error::none:
            text = "no error";
            break;
        case frame_error::not_a_frame:
            text = "not a slotpack frame";
            break;
        case frame_error::truncated:
            text = "truncated frame";
            break;
        case frame_error::unsupported_version:
            return static_cast<std::size_t>(
                std::snprintf(buffer, capacity, "unsupported frame version %" PRIu64, detail));
        case frame_error::corrupt_header:
            text = "corrupt frame header";
            break;
        case frame_error::header_checksum:
            text = "frame header checksum mismatch";
            break;
        case frame_error::corrupt_block:
        case frame_error::block_checksum: {
            // Both codes share one wording and differ in this tail: a checksum mismatch with
            // detail 3 gives "block 3 is corrupt (block checksum mismatch)".
            const char* tail =
                error == frame_error::block_checksum ? " (block checksum mismatch)" : "";
            // The parser numbers blocks from 1, so 0 can't name a block and the text leaves the
            // number out.
            if (detail == 0)
                return static_cast<std::size_t>(
                    std::snprintf(buffer, capacity, "block is corrupt%s", tail));
            return static_cast<std::size_t>(
                std::snprintf(buffer, capacity, "block %" PRIu64 " is corrupt%s", detail, tail));
        }
        case frame_error::content_size:
            text = "content size mismatch";
            break;
        case frame_error::content_checksum:
            text = "content checksum mismatch";
            break;
        case frame_error::destination_too_small:
            text = "destination too small";
            break;
        case frame_error::data_after_frames:
            text = "data after the last frame is not a slotpack frame";
            break;
        case frame_error::bad_argument:
            text = "bad argument";
            break;
        case frame_error::out_of_memory:
            text = "out of memory";
            break;
        case frame_error::corrupt_index:
            text = "corrupt seek index";
            break;
        case frame_error::no_index:
            text = "no seek index";
            break;
        case frame_error::range_past_end:
            text = "range past the end of the content";
            break;
        case frame_error::size_unknown:
            text = "content size not stated";
            break;
        case frame_error::read_failed:
            text = "read error";
            break;
    }
    // The text goes through "%s" so that it is never read as a format itself.
    return static_cast<std::size_t>(std::snprintf(buffer, capacity, "%s", text));
}

}  // namespace slotpack
