/*
 * Converts the frame header and the seek index footer between structs and little-endian bytes, and
 * checks a block header's sizes against the frame's limits. No function here takes a buffer
 * length, so callers must have enough bytes or room at the pointer first. Parsing mirrors writing:
 * both run the same check over the bytes between the magic and the check byte. Nothing is kept
 * between calls.
 */
#include "format.h"

#include <xxhash.h>

#include <bit>

namespace slotpack::frame_format {
namespace {

// The header check: the second byte of the XXH32 of the bytes from the version up to it.
std::uint8_t header_check(const std::uint8_t* from_version, std::size_t size) noexcept {
    return static_cast<std::uint8_t>(XXH32(from_version, size, 0) >> 8);
}

}  // namespace

int block_size_code(std::uint32_t block_size) noexcept {
    if (!frame_block_size_ok(block_size)) return -1;
    // Both sizes are powers of 2, so the difference of their trailing zeros is the shift between
    // them: 1 MiB gives 20 - 16 = 4.
    return std::countr_zero(block_size) - std::countr_zero(FRAME_MIN_BLOCK_SIZE);
}

std::size_t write_header(const header& h, std::uint8_t* out) noexcept {
    std::memcpy(out, MAGIC, 4);
    out[4] = VERSION;
    out[5] = h.flags;
    out[6] = static_cast<std::uint8_t>(block_size_code(h.block_size));
    std::size_t size = HEADER_PREFIX;
    if (h.has_content_size()) {
        store_le(out + size, h.content_size, 8);
        size += 8;
    }
    out[size] = header_check(out + 4, size - 4);
    return size + 1;
}

frame_result parse_header(const std::uint8_t* bytes, header& h) noexcept {
    if (bytes[4] != VERSION) return failure(frame_error::unsupported_version, bytes[4]);
    const std::uint8_t flags = bytes[5];
    // Bounding the code at 10 also keeps the shift below within 32 bits: 64 KiB << 10 is 64 MiB.
    if ((flags & ~KNOWN_FLAGS) != 0 || bytes[6] > MAX_BLOCK_SIZE_CODE)
        return failure(frame_error::corrupt_header);
    const std::size_t size = header_size(flags);
    // The 5 bytes left out are the magic and the check byte itself, so a 16-byte header hashes 11
    // bytes. `h` is written only after this passes.
    if (header_check(bytes + 4, size - 5) != bytes[size - 1])
        return failure(frame_error::header_checksum);
    h.flags = flags;
    h.block_size = FRAME_MIN_BLOCK_SIZE << bytes[6];
    h.content_size = h.has_content_size() ? load_le(bytes + HEADER_PREFIX, 8) : 0;
    frame_result ok;
    ok.size = size;
    return ok;
}

bool block_shape_ok(const std::uint8_t* block, std::uint32_t block_size) noexcept {
    if (!block_flags_ok(block[0])) return false;
    const std::uint32_t compressed = block_compressed_size(block);
    const std::uint32_t decompressed = block_decompressed_size(block);
    // The nonzero test rejects an empty block, which would add no content.
    return decompressed != 0 && decompressed <= block_size &&
           compressed >= block_header_size_of(block) && compressed <= compress_bound(decompressed);
}

void write_index_footer(const index_footer& footer, std::uint8_t* out) noexcept {
    store_le(out, footer.entries, 4);
    out[4] = footer.flags;
    store_le(out + 5, footer.check, 4);
    std::memcpy(out + 9, INDEX_MAGIC, 4);
}

bool read_index_footer(const std::uint8_t* bytes, index_footer& footer) noexcept {
    if (std::memcmp(bytes + 9, INDEX_MAGIC, 4) != 0) return false;
    footer.entries = static_cast<std::uint32_t>(load_le(bytes, 4));
    footer.flags = bytes[4];
    footer.check = static_cast<std::uint32_t>(load_le(bytes + 5, 4));
    return true;
}

}  // namespace slotpack::frame_format
