// The slot number of a position, worked out from its three bytes independently of the
// library's hash_word: the low 12 bits of the three bytes, little-endian, XOR their high 12.
#pragma once

#include <cstdint>
#include <string_view>

namespace slotpack::test {

constexpr std::uint32_t slot_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) noexcept {
    const std::uint32_t low = b0 | (b1 & 0x0Fu) << 8;
    const std::uint32_t high = (b1 >> 4) | std::uint32_t{b2} << 4;
    return (low ^ high) & 0xFFFu;
}

constexpr std::uint32_t slot_of(std::string_view three) noexcept {
    return slot_of(static_cast<std::uint8_t>(three[0]), static_cast<std::uint8_t>(three[1]),
                   static_cast<std::uint8_t>(three[2]));
}

}  // namespace slotpack::test
