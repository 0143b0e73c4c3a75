// The one-shot entry points: whole buffers through the streaming objects, in one call each.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include "format.h"

namespace slotpack {

using namespace frame_format;

// Adds up the largest size of each part of a frame holding `size` bytes. A result of 0 means a
// block size or level out of range; even empty content gives more.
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
    // A short last block needs an entry too: two full blocks and a remainder make 2 + 1 = 3.
    if (options.seek_index)
        bound += SKIPPABLE_HEADER + (full + (rest > 0)) * INDEX_ENTRY + INDEX_FOOTER;
    return bound;
}

}  // namespace slotpack
