// Item counts of LZ4 and Snappy blocks, from their published block layouts.
#include "items.h"

namespace slotpack_bench {

item_count lz4_items(const std::uint8_t* block, std::size_t size) {
    item_count count;
    const std::uint8_t* p = block;
    const std::uint8_t* const end = block + size;
    // A length of 15 in a token's nibble goes on in bytes of 255 until one is below 255.
    const auto extend = [&](std::size_t length) {
        if (length != 15) return length;
        while (p < end) {
            const std::uint8_t more = *p++;
            length += more;
            if (more != 255) break;
        }
        return length;
    };
    while (p < end) {
        const std::uint8_t token = *p++;
        const std::size_t literals = extend(token >> 4);
        if (literals != 0) ++count.literal_stretches;
        count.literal_bytes += literals;
        // The last sequence ends with its literals; any other has a 2-byte offset after them.
        if (literals + 2 > static_cast<std::size_t>(end - p)) break;
        p += literals + 2;
        count.copied_bytes += extend(token & 15) + 4;  // matches are 4 bytes or longer
        ++count.copies;
    }
    return count;
}

item_count snappy_items(const std::uint8_t* block, std::size_t size) {
    item_count count;
    const std::uint8_t* p = block;
    const std::uint8_t* const end = block + size;
    while (p < end && (*p++ & 0x80) != 0) {
    }  // the decompressed size, a varint
    while (p < end) {
        const std::uint8_t tag = *p++;
        switch (tag & 3) {
            case 0: {  // literals: length - 1 in the tag, or in 1 to 4 bytes after it
                std::size_t length = tag >> 2;
                if (length >= 60) {
                    const std::size_t bytes = length - 59;
                    if (bytes > static_cast<std::size_t>(end - p)) return count;
                    length = 0;
                    for (std::size_t i = 0; i < bytes; ++i) length |= std::size_t{p[i]} << (8 * i);
                    p += bytes;
                }
                ++length;
                ++count.literal_stretches;
                count.literal_bytes += length;
                if (length > static_cast<std::size_t>(end - p)) return count;
                p += length;
                break;
            }
            default: {
                // 4 to 11 bytes with an 11-bit offset (its high bits in the tag), or 1 to 64
                // bytes with a 2- or 4-byte offset.
                const bool short_copy = (tag & 3) == 1;
                const std::size_t offset_bytes = short_copy ? 1 : (tag & 3) == 2 ? 2 : 4;
                if (offset_bytes > static_cast<std::size_t>(end - p)) return count;
                p += offset_bytes;
                count.copied_bytes += short_copy ? ((tag >> 2) & 7) + 4 : (tag >> 2) + 1;
                ++count.copies;
                break;
            }
        }
    }
    return count;
}

}  // namespace slotpack_bench
