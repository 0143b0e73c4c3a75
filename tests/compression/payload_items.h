// Reads a block's payload item by item, straight from the format's layouts, so that tests can
// say which tokens the compressor chose, not only that the bytes come back.
#pragma once

#include <slotpack/block.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace slotpack::test {

enum class item_kind { literal, match, run };

struct item {
    item_kind kind;
    std::uint32_t position;  // where its bytes start in the data
    std::uint32_t length;    // data bytes it produces
    std::uint32_t size;      // payload bytes it takes
    std::uint32_t slot;      // match: the slot number it names
    std::uint8_t value;      // run: the byte value; literal: the byte
};

inline std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// The items of a compressed block (header included in `block`). Data of 1 to 4 bytes is one
// control word and literals, which are listed without looking at the flags.
inline std::vector<item> payload_items(const std::uint8_t* block) {
    const std::size_t header = block_header_size_of(block);
    const std::uint8_t* in = block + header;
    const std::uint32_t n = header == 9 ? le32(block + 5) : block[2];
    std::vector<item> items;
    std::uint32_t position = 0;
    std::uint32_t control = 0;
    unsigned left = 0;  // items still described by the current control word
    while (position < n) {
        if (left == 0) {
            control = le32(in);
            in += 4;
            left = 31;
        }
        const bool token = n > 4 && (control & 1);
        control >>= 1;
        --left;
        if (!token) {
            items.push_back({item_kind::literal, position, 1, 1, 0, in[0]});
            ++in;
            ++position;
            continue;
        }
        const std::uint32_t t = in[0] | in[1] << 8;
        item it{};
        it.position = position;
        if ((t & 15) == 15) {
            it.kind = item_kind::run;
            it.value = in[2];
            it.length = t >> 4;
            it.size = 3;
            if (it.length == 0) {
                it.length = le32(in + 3);
                it.size = 7;
            }
        } else {
            it.kind = item_kind::match;
            it.slot = t >> 4;
            it.length = t & 15;
            it.size = 2;
            if (it.length == 0) {
                it.length = in[2];
                it.size = 3;
            }
            if (it.length == 0) {
                it.length = le32(in + 3);
                it.size = 7;
            }
        }
        items.push_back(it);
        in += it.size;
        position += it.length;
    }
    return items;
}

}  // namespace slotpack::test
