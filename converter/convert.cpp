// The conversion. A group's byte is the '1' digits among the 8 bytes before the space that
// ends it, cut after the nearest space among them; so whole blocks of 64 bytes go through bit
// masks of their spaces and '1' digits, one step per group. The first byte of the input and
// what is left of a piece after its last whole block go byte by byte.
//
// Both paths carry the same state: the low 8 bits of `group` are the '1' digits among the last
// 8 bytes that follow the nearest space (0 right after a space), and `in_group` tells whether
// the last byte was a digit.
#include "convert.h"

#include <bit>
#include <cstring>

// SSE2 finds the masks where every x86-64 has it; elsewhere, and for the tests of the portable
// path (BITCONV_PORTABLE), 8 bytes at a time in a 64-bit word.
#if defined(__SSE2__) && !defined(BITCONV_PORTABLE)
#define BITCONV_SSE2 1
#include <emmintrin.h>
#endif

namespace bitconv {
namespace {

constexpr std::size_t block_size = 64;

// The spaces and the '1' digits of a block, byte k in bit 63 - k: the bytes before byte p then
// read from bit 64 - p up, the latest lowest, as the digits of a group do.
struct block_masks {
    std::uint64_t spaces;
    std::uint64_t ones;
};

#ifdef BITCONV_SSE2

inline block_masks find_masks(const std::uint8_t* block) noexcept {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i one = _mm_set1_epi8('1');
    block_masks masks{0, 0};
    for (std::size_t k = 0; k < block_size; k += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
        // Reversed (dwords, words in dwords, bytes in words), so that the movemask puts the
        // first byte in the highest bit.
        bytes = _mm_shuffle_epi32(bytes, 0x1B);
        bytes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1);
        bytes = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
        const auto ones = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, one)));
        masks.spaces = masks.spaces << 16 | spaces;
        masks.ones = masks.ones << 16 | ones;
    }
    return masks;
}

#else

// The 8 bytes at `p`, the first in the low byte.
inline std::uint64_t fetch_bytes(const std::uint8_t* p) noexcept {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int k = 0; k < 8; ++k) swapped |= (value >> (8 * k) & 0xFF) << (56 - 8 * k);
        value = swapped;
    }
    return value;
}

// 0x80 in each byte of `value` that equals `byte`, 0 elsewhere. Exact: the addition cannot
// carry out of a byte.
inline std::uint64_t equal_bytes(std::uint64_t value, std::uint8_t byte) noexcept {
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t diff = value ^ (std::uint64_t{byte} * 0x0101010101010101);
    return ~(((diff & low_bits) + low_bits) | diff | low_bits);
}

// The flags of equal_bytes as 8 bits, the first byte's in bit 7: the product moves the flag of
// byte k to bit 63 - k, and no two of its partial products meet or carry into the top byte.
inline std::uint64_t gather_flags(std::uint64_t flags) noexcept {
    return ((flags >> 7) * 0x8040201008040201) >> 56;
}

inline block_masks find_masks(const std::uint8_t* block) noexcept {
    block_masks masks{0, 0};
    for (std::size_t k = 0; k < block_size; k += 8) {
        const std::uint64_t bytes = fetch_bytes(block + k);
        masks.spaces = masks.spaces << 8 | gather_flags(equal_bytes(bytes, ' '));
        masks.ones = masks.ones << 8 | gather_flags(equal_bytes(bytes, '1'));
    }
    return masks;
}

#endif

// The bits below the lowest set bit of `spaces`, where bit 0 is the latest byte: the bytes
// after the nearest space. All bits when there is no space.
inline std::uint64_t after_nearest_space(std::uint64_t spaces) noexcept {
    return (spaces ^ (spaces - 1)) >> 1;
}

}  // namespace

std::size_t convert(convert_state& state, const std::uint8_t* input, std::size_t size,
                    std::uint8_t* output) noexcept {
    std::size_t i = 0;
    if (!state.started && size != 0) {
        // The first byte is a digit even when it is a space.
        state.started = true;
        state.group = input[0] == '1';
        state.in_group = 1;
        i = 1;
    }
    std::uint32_t group = state.group;
    std::uint32_t in_group = state.in_group;
    std::size_t count = 0;

    for (; size - i >= block_size; i += block_size) {
        const block_masks masks = find_masks(input + i);
        // A space ends a group when a digit comes before it; before byte 0 lies the state.
        std::uint64_t ends =
            masks.spaces & ~(masks.spaces >> 1 | std::uint64_t{in_group ^ 1} << 63);
        while (ends != 0) {
            const int p = std::countl_zero(ends);
            ends ^= std::uint64_t{1} << (63 - p);
            // The bytes before byte p, the latest in bit 0. Those before the block come from
            // the state, whose digits already start after their nearest space; bits above the
            // low 8 go with the cast.
            const std::uint64_t ones = masks.ones >> 1 >> (63 - p) | std::uint64_t{group} << p;
            const std::uint64_t spaces = masks.spaces >> 1 >> (63 - p);
            output[count++] = static_cast<std::uint8_t>(ones & after_nearest_space(spaces));
        }
        group = static_cast<std::uint32_t>(masks.ones & after_nearest_space(masks.spaces));
        in_group = static_cast<std::uint32_t>(~masks.spaces & 1);
    }

    for (; i < size; ++i) {
        const std::uint32_t space = input[i] == ' ';
        // Written on every byte and kept only where a group ends. The output has room: before
        // byte i at most i groups have ended, so count < size.
        output[count] = static_cast<std::uint8_t>(group);
        count += space & in_group;
        // A space clears the group (mask 0); a digit shifts in (mask all ones).
        group = (group * 2 + (input[i] == '1')) & (space - 1);
        in_group = space ^ 1;
    }
    state.group = group;
    state.in_group = in_group;
    return count;
}

}  // namespace bitconv
