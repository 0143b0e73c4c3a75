// The conversion. A group's byte is the '1' digits among the 8 bytes before the space that
// ends it, cut after the nearest space among them; so whole blocks of 64 bytes go through bit
// masks of their spaces and '1' digits: one step per group, or with AVX-512 all the groups of
// a block at once. The first byte of the input and what is left of a piece after its last
// whole block go byte by byte.
//
// Every path carries the same state: the low 8 bits of `group` are the '1' digits among the
// last 8 bytes that follow the nearest space (0 right after a space), and `in_group` tells
// whether the last byte was a digit.
#include "convert.h"

#include <bit>
#include <cstring>

// SSE2 finds the masks where every x86-64 has it; elsewhere, and for the tests of the portable
// path (BITCONV_PORTABLE), 8 bytes at a time in a 64-bit word.
#if defined(__SSE2__) && !defined(BITCONV_PORTABLE)
#define BITCONV_SSE2 1
#include <emmintrin.h>
#endif

// On x86-64 the blocks go through AVX-512 (with VBMI and VBMI2) where the processor has it,
// found at run time so that one build runs everywhere (BITCONV_SSE2_ONLY keeps to SSE2, for
// the tests of that path).
#if defined(BITCONV_SSE2) && defined(__x86_64__) && defined(__GNUC__) && !defined(BITCONV_SSE2_ONLY)
#define BITCONV_AVX512 1
#include <immintrin.h>
#endif

namespace bitconv {
namespace {

constexpr std::size_t block_size = 64;

// The spaces and the '1' digits of a block. In `spaces` and `ones` byte k is bit 63 - k: the
// bytes before byte p then read from bit 64 - p up, the latest lowest, as the digits of a
// group do. In `spaces_in_order` byte k is bit k, so that the group ends come out first to
// last from the lowest bit up.
struct block_masks {
    std::uint64_t spaces;
    std::uint64_t ones;
    std::uint64_t spaces_in_order;
};

#ifdef BITCONV_SSE2

inline block_masks find_masks(const std::uint8_t* block) noexcept {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i one = _mm_set1_epi8('1');
    block_masks masks{0, 0, 0};
    for (std::size_t k = 0; k < block_size; k += 16) {
        const __m128i in_order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
        masks.spaces_in_order |= std::uint64_t{static_cast<std::uint16_t>(
                                     _mm_movemask_epi8(_mm_cmpeq_epi8(in_order, space)))}
                                 << k;
        // Reversed (dwords, words in dwords, bytes in words), so that the movemask puts the
        // first byte in the highest bit.
        __m128i bytes = _mm_shuffle_epi32(in_order, 0x1B);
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

// The same with the first byte's flag in bit 0: the product moves the flag of byte k to bit
// 56 + k, again without two partial products meeting.
inline std::uint64_t gather_flags_in_order(std::uint64_t flags) noexcept {
    return ((flags >> 7) * 0x0102040810204080) >> 56;
}

inline block_masks find_masks(const std::uint8_t* block) noexcept {
    block_masks masks{0, 0, 0};
    for (std::size_t k = 0; k < block_size; k += 8) {
        const std::uint64_t bytes = fetch_bytes(block + k);
        const std::uint64_t spaces = equal_bytes(bytes, ' ');
        masks.spaces = masks.spaces << 8 | gather_flags(spaces);
        masks.ones = masks.ones << 8 | gather_flags(equal_bytes(bytes, '1'));
        masks.spaces_in_order |= gather_flags_in_order(spaces) << k;
    }
    return masks;
}

#endif

// The bits below the lowest set bit of `spaces`, where bit 0 is the latest byte: the bytes
// after the nearest space. All bits when there is no space.
inline std::uint64_t after_nearest_space(std::uint64_t spaces) noexcept {
    return (spaces ^ (spaces - 1)) >> 1;
}

// The group ends of whole blocks from the masks that `find` gives, one step per group. Works
// from byte `i` on while a whole block is left, carrying `group` and `in_group`; returns the
// number of bytes written to `output`.
template <block_masks (*find)(const std::uint8_t*) noexcept>
[[gnu::always_inline]] inline std::size_t convert_by_masks(const std::uint8_t* input,
                                                           std::size_t size, std::size_t& i,
                                                           std::uint32_t& group,
                                                           std::uint32_t& in_group,
                                                           std::uint8_t* output) noexcept {
    std::size_t count = 0;
    for (; size - i >= block_size; i += block_size) {
        const block_masks masks = find(input + i);
        // A space ends a group when a digit comes before it; before byte 0 lies the state.
        std::uint64_t ends =
            masks.spaces_in_order & ~(masks.spaces_in_order << 1 | std::uint64_t{in_group ^ 1});
        // The group that the first end closes may have begun before the block, in the state;
        // the later ones begin after a space in the block.
        auto take_end = [&](std::uint64_t before) {
            const int p = std::countr_zero(ends);
            ends &= ends - 1;
            // The bytes before byte p, the latest in bit 0; bits above the low 8 go with the
            // cast. The nearest space itself is no digit.
            const std::uint64_t ones = masks.ones >> 1 >> (63 - p) | before << p;
            const std::uint64_t spaces = masks.spaces >> 1 >> (63 - p);
            output[count++] = static_cast<std::uint8_t>(ones & (spaces ^ (spaces - 1)));
        };
        if (ends != 0) {
            take_end(group);
            while (ends != 0) take_end(0);
        }
        group = static_cast<std::uint32_t>(masks.ones & after_nearest_space(masks.spaces));
        in_group = static_cast<std::uint32_t>(~masks.spaces & 1);
    }
    return count;
}

// The conversion with the given way through whole blocks; inlined into each caller, so that it
// is compiled for the instructions that caller may use.
template <std::size_t (*blocks)(const std::uint8_t*, std::size_t, std::size_t&, std::uint32_t&,
                                std::uint32_t&, std::uint8_t*) noexcept>
[[gnu::always_inline]] inline std::size_t convert_with(convert_state& state,
                                                       const std::uint8_t* input, std::size_t size,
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
    std::size_t count = blocks(input, size, i, group, in_group, output);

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

#ifdef BITCONV_AVX512

// GCC 12 takes the undefined upper lanes that its unmasked AVX-512 intrinsics start from for
// uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define BITCONV_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

bool has_avx512() noexcept {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt");
}

// For each byte j of a block, the 8 bytes before it as the 8 bits of a byte, byte j - 1 in
// bit 0: a multishift picks them out of `masks`, the masks of this block (bytes 0 to 7) and of
// the block before (bytes 8 to 15), byte k of a block in bit 63 - k. That 128-bit number holds
// byte j of this block in bit 63 - j and the 8 bytes before it in bits 64 - j to 71 - j; lane q
// (bytes 8q to 8q + 7) takes its 64 bits from bit 56 - 8q, where byte j = 8q + r finds its 8
// bits from bit 8 - r.
BITCONV_AVX512_TARGET inline __m512i byte_windows(std::uint64_t now,
                                                  std::uint64_t before) noexcept {
    static constexpr std::uint8_t lane_bytes[64] = {
        7, 8, 9, 10, 11, 12, 13, 14, 6, 7, 8, 9, 10, 11, 12, 13,  //
        5, 6, 7, 8,  9,  10, 11, 12, 4, 5, 6, 7, 8,  9,  10, 11,  //
        3, 4, 5, 6,  7,  8,  9,  10, 2, 3, 4, 5, 6,  7,  8,  9,   //
        1, 2, 3, 4,  5,  6,  7,  8,  0, 1, 2, 3, 4,  5,  6,  7};
    static constexpr std::uint8_t window_shifts[64] = {
        8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3,
        2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5,
        4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1};
    const __m128i masks =
        _mm_set_epi64x(static_cast<long long>(before), static_cast<long long>(now));
    const __m512i lanes =
        _mm512_permutexvar_epi8(_mm512_loadu_si512(lane_bytes), _mm512_broadcast_i32x4(masks));
    return _mm512_multishift_epi64_epi8(_mm512_loadu_si512(window_shifts), lanes);
}

// All the group ends of a block at once: the digits of the 8 bytes before each byte that lie
// below their lowest space make the byte of a group that a space there ends, and the compress
// keeps the bytes of the group ends, in order.
BITCONV_AVX512_TARGET std::size_t convert_by_windows(const std::uint8_t* input, std::size_t size,
                                                     std::size_t& i, std::uint32_t& group,
                                                     std::uint32_t& in_group,
                                                     std::uint8_t* output) noexcept {
    static constexpr std::uint8_t reverse_bytes[64] = {
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,  //
        47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,  //
        31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,  //
        15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0};
    const __m512i reverse = _mm512_loadu_si512(reverse_bytes);
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i one = _mm512_set1_epi8('1');

    // Before the first block: the state's digits, which start after their nearest space, and a
    // space right before when the last byte was one.
    std::uint64_t ones_before = group;
    std::uint64_t spaces_before = in_group ^ 1;
    std::size_t count = 0;
    for (; size - i >= block_size; i += block_size) {
        const __m512i bytes = _mm512_loadu_si512(input + i);
        const __m512i reversed = _mm512_permutexvar_epi8(reverse, bytes);
        const std::uint64_t spaces_in_order = _mm512_cmpeq_epi8_mask(bytes, space);
        const std::uint64_t spaces = _mm512_cmpeq_epi8_mask(reversed, space);
        const std::uint64_t ones = _mm512_cmpeq_epi8_mask(reversed, one);
        const std::uint64_t ends = spaces_in_order & ~(spaces_in_order << 1 | (spaces_before & 1));
        // Digits and spaces never share a bit, so clearing the lowest space and all above it
        // leaves the digits below it.
        const __m512i group_bytes = _mm512_and_si512(
            byte_windows(ones, ones_before),
            _mm512_sub_epi8(byte_windows(spaces, spaces_before), _mm512_set1_epi8(1)));
        // The room for all 64 bytes: before byte i at most i groups have ended.
        _mm512_storeu_si512(output + count, _mm512_maskz_compress_epi8(ends, group_bytes));
        count += static_cast<std::size_t>(std::popcount(ends));
        ones_before = ones;
        spaces_before = spaces;
    }
    group = static_cast<std::uint32_t>(ones_before & after_nearest_space(spaces_before));
    in_group = static_cast<std::uint32_t>(~spaces_before & 1);
    return count;
}

BITCONV_AVX512_TARGET std::size_t convert_avx512(convert_state& state, const std::uint8_t* input,
                                                 std::size_t size, std::uint8_t* output) noexcept {
    return convert_with<convert_by_windows>(state, input, size, output);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

std::size_t convert(convert_state& state, const std::uint8_t* input, std::size_t size,
                    std::uint8_t* output) noexcept {
#ifdef BITCONV_AVX512
    if (has_avx512()) return convert_avx512(state, input, size, output);
#endif
    return convert_with<convert_by_masks<find_masks>>(state, input, size, output);
}

const char* conversion_path() noexcept {
#ifdef BITCONV_AVX512
    if (has_avx512()) return "AVX-512";
#endif
#ifdef BITCONV_SSE2
    return "SSE2";
#else
    return "portable";
#endif
}

}  // namespace bitconv
