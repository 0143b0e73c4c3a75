// The first frame header of a buffer, read on its own: what frame_content_size and the Python
// package's frame_info report without decoding any block.
#include <slotpack/frame.h>

#include "format.h"

namespace slotpack {

using namespace frame_format;

frame_result read_frame_header(const void* source, std::size_t size,
                               frame_header_info& info) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(source);
    std::size_t at = 0;
    for (;;) {
        // `at` never passes `size`, because each skip is checked against `left` first, so this
        // cannot wrap.
        const std::size_t left = size - at;
        if (left < 4) {
            // Comparing zero bytes counts as a match, so without `left > 0` an empty buffer, or
            // one that ends after skippable frames, would be reported as truncated.
            const bool cut = left > 0 && begins_a_magic(p + at, left);
            return failure(cut ? frame_error::truncated : frame_error::not_a_frame);
        }
        if (is_skippable_magic(p + at)) {
            if (left < SKIPPABLE_HEADER) return failure(frame_error::truncated);
            const std::uint64_t length = load_le(p + at + 4, 4);
            // Comparing with what is left, rather than adding to `at`, avoids overflow. With 20
            // bytes left, a payload of 12 passes and 13 is truncated.
            if (length > left - SKIPPABLE_HEADER) return failure(frame_error::truncated);
            at += SKIPPABLE_HEADER + length;
            continue;
        }
        if (!is_frame_magic(p + at)) return failure(frame_error::not_a_frame);
        // The first test must come first: it makes the flags byte at offset 5 readable, and those
        // flags decide whether 8 or 16 bytes are needed.
        if (left < HEADER_PREFIX || left < header_size(p[at + 5]))
            return failure(frame_error::truncated);
        header h;
        frame_result r = parse_header(p + at, h);
        if (!r.ok()) return r;
        // `info` is reset only once the header has parsed, so on an error the caller's values stay
        // as they were.
        info = frame_header_info{};
        info.block_size = h.block_size;
        info.content_size_known = h.has_content_size();
        info.content_size = h.has_content_size() ? h.content_size : 0;
        info.content_checksum = h.content_checksum();
        info.block_checksums = h.block_checksum();
        info.seek_index = h.seek_index();
        info.header_offset = at;
        info.header_size = static_cast<std::uint32_t>(header_size(h.flags));
        r.size = info.header_size;
        return r;
    }
}

}  // namespace slotpack
