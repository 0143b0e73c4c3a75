/*
 * Converts frame headers between the frame_header struct and their bytes on the wire. Writing and
 * parsing share one layout and one check, which covers the bytes between the magic and the check
 * byte itself. Parsing fills the caller's header only after its tests have passed, and leaves
 * comparing the magic to the caller.
 */
#include "frame.h"

#include <bit>
#include <cstring>

#include <xxhash.h>

namespace slotpack::tool {

std::optional<unsigned> block_size_code(std::uint32_t block_size) {
    if (block_size < MIN_BLOCK_SIZE || block_size > MAX_BLOCK_SIZE) return std::nullopt;
    if (!std::has_single_bit(block_size)) return std::nullopt;
    // 1 MiB has 20 trailing zero bits and 64 KiB has 16, so the code is 4.
    return static_cast<unsigned>(std::countr_zero(block_size) - std::countr_zero(MIN_BLOCK_SIZE));
}

std::size_t frame_header_size(std::uint8_t flags) {
    return (flags & FRAME_CONTENT_SIZE) ? FRAME_HEADER_MAX : FRAME_HEADER_MIN;
}

std::uint8_t header_check(const std::uint8_t* from_version, std::size_t size) {
    return static_cast<std::uint8_t>(XXH32(from_version, size, 0) >> 8);
}

std::size_t write_frame_header(const frame_header& header, std::uint8_t* out) {
    std::memcpy(out, FRAME_MAGIC, 4);
    out[4] = FRAME_VERSION;
    out[5] = header.flags;
    // The code is dereferenced untested, so the block size must be one that block_size_code
    // accepts.
    out[6] = static_cast<std::uint8_t>(*block_size_code(header.block_size));
    std::size_t size = 7;
    if (header.has_content_size()) {
        store_le(out + size, header.content_size, 8);
        size += 8;
    }
    out[size] = header_check(out + 4, size - 4);
    return size + 1;
}

std::optional<std::string> parse_frame_header(const std::uint8_t* bytes, frame_header& header) {
    if (bytes[4] != FRAME_VERSION) return "unsupported frame version " + std::to_string(bytes[4]);
    const std::uint8_t flags = bytes[5];
    if ((flags & ~FRAME_KNOWN_FLAGS) != 0 || bytes[6] > MAX_BLOCK_SIZE_CODE)
        return std::string("corrupt frame header");
    const std::size_t size = frame_header_size(flags);
    if (header_check(bytes + 4, size - 5) != bytes[size - 1])
        return std::string("frame header checksum mismatch");
    header.flags = flags;
    header.block_size = MIN_BLOCK_SIZE << bytes[6];
    header.content_size = header.has_content_size() ? load_le(bytes + 7, 8) : 0;
    return std::nullopt;
}

}  // namespace slotpack::tool
