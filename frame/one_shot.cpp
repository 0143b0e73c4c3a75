// The one-shot entry points: whole buffers through the streaming objects, in one call each.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include "format.h"

namespace slotpack {

using namespace frame_format;

std::uint64_t frame_bound(std::uint64_t size, const frame_options& options) noexcept {
    if (block_size_code(options.block_size) < 0 || options.level < MIN_LEVEL ||
        options.level > MAX_LEVEL)
        return 0;
    const std::uint64_t block_size = options.block_size;
    const std::uint64_t extra = options.block_checksums ? BLOCK_CHECK_SIZE : 0;
    const std::uint64_t full = size / block_size, rest = size % block_size;
    std::uint64_t bound = HEADER_MAX + 1 + CONTENT_CHECK_SIZE;
    bound += full * (compress_bound(options.block_size) + extra);
    if (rest > 0) bound += compress_bound(static_cast<std::uint32_t>(rest)) + extra;
    if (options.seek_index)
        bound += SKIPPABLE_HEADER + (full + (rest > 0)) * INDEX_ENTRY + INDEX_FOOTER;
    return bound;
}

frame_result frame_content_size(const void* source, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(source);
    std::size_t at = 0;
    for (;;) {
        const std::size_t left = size - at;
        if (left < 4) {
            const bool cut = left > 0 && begins_a_magic(p + at, left);
            return failure(cut ? frame_error::truncated : frame_error::not_a_frame);
        }
        if (is_skippable_magic(p + at)) {
            if (left < SKIPPABLE_HEADER) return failure(frame_error::truncated);
            const std::uint64_t length = load_le(p + at + 4, 4);
            if (length > left - SKIPPABLE_HEADER) return failure(frame_error::truncated);
            at += SKIPPABLE_HEADER + length;
            continue;
        }
        if (!is_frame_magic(p + at)) return failure(frame_error::not_a_frame);
        if (left < HEADER_PREFIX || left < header_size(p[at + 5]))
            return failure(frame_error::truncated);
        header h;
        frame_result r = parse_header(p + at, h);
        if (!r.ok()) return r;
        if (!h.has_content_size()) return failure(frame_error::size_unknown);
        r.size = h.content_size;
        return r;
    }
}

}  // namespace slotpack
