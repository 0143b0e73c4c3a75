// The decompressor: one loop over a compressed payload that rebuilds the compressor's slot
// table as it goes. The trusting decoder and the checked decoder are the two instances of the
// same template, so that they cannot drift apart: the checks are compiled in or out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"

namespace slotpack {

// position_table: 4096 slots, each the position of the newest byte entered under its slot
// number. Positions rather than addresses, so that a slot takes 4 bytes on any machine.
inline constexpr std::size_t POSITION_TABLE_BYTES = 4096 * 4;

// For the low 4 bits of the control value: how many literal flags (0 bits) come first, and 4
// when all four are 0. Odd indexes start with a token and are never looked up.
inline constexpr std::array<std::uint8_t, 16> literal_count_table = {4, 0, 1, 0, 2, 0, 1, 0,
                                                                     3, 0, 1, 0, 2, 0, 1, 0};

// Copies `count` bytes from `source` to `destination`, 4 bytes at a time, front to back, with
// the effect of a byte-by-byte forward copy where the two overlap: the source is always at
// least 4 bytes back, so each word is read before any of its bytes is written. Writes up to 3
// bytes beyond `count` (4 bytes when count is below 4); the format leaves room for them, since
// every token is followed by at least 6 literals.
inline void copy_forward(std::uint8_t* destination, const std::uint8_t* source,
                         std::size_t count) noexcept {
    std::uint8_t* const end = destination + count;
    do {
        std::memcpy(destination, source, 4);
        destination += 4;
        source += 4;
    } while (destination < end);
}

// What the checked decoder reports for a payload that breaks the format; the trusting decoder
// never returns it.
inline constexpr std::int64_t DECODE_CORRUPT = -3;

// Decodes the payload [in, in_end) of a block of `size` bytes into `out` and returns `size`.
// Trusting (Checked false): in_end is not used, and a payload that does not produce exactly
// `size` bytes returns 0. Checked: every read stays inside the payload and every write inside
// the first `size` bytes of `out`; `table` must be all zero on entry, so that an empty slot
// reads as position 0, which is never entered. A payload that breaks a rule returns
// DECODE_CORRUPT.
template <bool Checked>
std::int64_t decompress_core(const std::uint8_t* in, const std::uint8_t* in_end,
                             std::uint8_t* out, std::uint32_t size,
                             std::uint32_t* table) noexcept {
    const std::int64_t n = size;

    if (n <= 4) {
        // The writer reports a 9-byte payload: the control word, the literals, and bytes it
        // does not write. The control word is not read.
        if constexpr (Checked) {
            if (in_end - in != 9) [[unlikely]] return DECODE_CORRUPT;
        }
        for (std::int64_t i = 0; i < n; ++i) out[i] = in[4 + i];
        return n;
    }

    std::uint8_t* op = out;
    std::uint8_t* const literal_end = out + n - 4;  // the main loop ends on a literal step here
    const std::int64_t token_end = n - 6;           // the last 6 bytes are never in a token
    std::int64_t last_entered = 3;                  // positions 0 to 3 are never entered
    std::uint32_t control = 1;

    // Enters every position up to `position` not yet entered; their three hashed bytes are
    // final when this is called.
    auto enter_up_to = [&](std::int64_t position) {
        while (last_entered < position) {
            ++last_entered;
            table[hash_word(fetch_word(out + last_entered))] =
                static_cast<std::uint32_t>(last_entered);
        }
    };

    // Reads the 32-bit length that follows a 7-byte token's first 3 bytes.
    auto long_length = [&](std::uint32_t& length) {
        if constexpr (Checked) {
            if (in_end - in < 7) [[unlikely]] return false;
        }
        length = fetch_word(in + 3);
        in += 7;
        if constexpr (Checked) {
            if (length == 0) [[unlikely]] return false;
        }
        return true;
    };

    // A token's bytes must end at least 6 bytes before the end of the data; this also leaves
    // room for the copies that write past their end.
    auto fits = [&](std::uint32_t length) {
        return std::int64_t{length} <= token_end - (op - out);
    };

    for (;;) {
        if (control == 1) {
            if constexpr (Checked) {
                if (in_end - in < 4) [[unlikely]] return DECODE_CORRUPT;
            }
            const std::uint32_t word = fetch_word(in);
            if constexpr (Checked) {
                if (!(word & 0x80000000u)) [[unlikely]] return DECODE_CORRUPT;
            }
            control = word | 0x80000000u;
            in += 4;
        }
        if constexpr (Checked) {
            if (in_end - in < 4) [[unlikely]] return DECODE_CORRUPT;
        }
        const std::uint32_t w = fetch_word(in);

        if (!(control & 1)) {
            // Up to 4 literals with one word copy. Bytes past the literals are provisional:
            // the main loop runs only while more than 4 bytes are left, so the word fits.
            std::memcpy(op, in, 4);
            const unsigned k = literal_count_table[control & 15];
            op += k;
            in += k;
            control >>= k;
            enter_up_to(op - out - 3);
            if (op >= literal_end) break;
            continue;
        }

        control >>= 1;
        if ((w & 15) == 15) {
            std::uint32_t length = (w >> 4) & 0xFFF;
            if (length != 0) {
                in += 3;
            } else if (!long_length(length)) [[unlikely]] {
                return DECODE_CORRUPT;
            }
            if constexpr (Checked) {
                if (!fits(length)) [[unlikely]] return DECODE_CORRUPT;
            }
            std::memset(op, static_cast<int>((w >> 16) & 0xFF), length);
            // The held-back positions before the run; the run's own positions are not entered.
            enter_up_to(op - out - 1);
            op += length;
            last_entered = op - out - 1;
        } else {
            const std::uint32_t source = table[(w >> 4) & 0xFFF];
            std::uint32_t length = w & 15;
            if (length != 0) {
                in += 2;
            } else if ((length = (w >> 16) & 0xFF) != 0) {
                in += 3;
            } else if (!long_length(length)) [[unlikely]] {
                return DECODE_CORRUPT;
            }
            if constexpr (Checked) {
                // Slots of this call only hold positions already produced; 0 is empty.
                if (source == 0 || (op - out) - std::int64_t{source} < 4) [[unlikely]]
                    return DECODE_CORRUPT;
                if (!fits(length)) [[unlikely]] return DECODE_CORRUPT;
            }
            copy_forward(op, out + source, length);
            // The held-back positions and the match's first one, now that its bytes are final;
            // the positions inside the match are passed over.
            enter_up_to(op - out);
            op += length;
            last_entered = op - out - 1;
        }
    }

    // The last bytes are literals whatever their flags say; control words are passed over.
    std::uint8_t* const end = out + n;
    while (op < end) {
        if (control == 1) {
            if constexpr (Checked) {
                if (in_end - in < 4) [[unlikely]] return DECODE_CORRUPT;
            }
            in += 4;
            control = 0x80000000u;
        }
        if constexpr (Checked) {
            if (in == in_end) [[unlikely]] return DECODE_CORRUPT;
        }
        *op++ = *in++;
        control >>= 1;
    }
    enter_up_to(n - 4);

    if constexpr (Checked) {
        if (in != in_end) [[unlikely]] return DECODE_CORRUPT;
        return n;
    } else {
        return op == end ? n : 0;
    }
}

}  // namespace slotpack
