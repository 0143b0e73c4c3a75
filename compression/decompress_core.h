// The decompressor: one loop over a compressed payload that rebuilds the compressor's slot
// table as it goes. The trusting decoder and the checked decoder are the two instances of the
// same template, so that they cannot drift apart: the checks are compiled in or out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"

namespace slotpack {

// position_table: 4096 slots, each the position of the newest byte entered under its slot
// number. Positions rather than addresses, so that a slot takes 4 bytes on any machine. The
// table lives in caller-owned bytes: slots are read and written as 32-bit little-endian words.
inline constexpr std::size_t POSITION_TABLE_BYTES = SLOT_COUNT * sizeof(std::uint32_t);

inline std::uint32_t slot_position(const std::uint8_t* table, std::uint32_t slot) noexcept {
    return fetch_word(table + std::size_t{4} * slot);
}

inline void set_slot(std::uint8_t* table, std::uint32_t slot, std::ptrdiff_t position) noexcept {
    store_word(table + std::size_t{4} * slot, static_cast<std::uint32_t>(position));
}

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

// Copies a match of `count` bytes from `source`, at least 4 bytes back, to `destination`.
// Where `room` (the bytes left in the output) allows 16 * Pieces bytes past the match, it moves
// 16 bytes at a time, each piece read whole before it is written, and advances by the distance
// when that is below 16: every piece then makes its first `step` bytes final, since they come
// from bytes already final, and the next piece overwrites the rest. The step is a selection, not
// a branch: distances are data and a branch on them mispredicts. The pieces' first 4 bytes
// always copy final bytes, so the bytes that a later step may hash before the next item
// overwrites them never hold what the destination held before. Otherwise copy_forward.
//
// Pieces is 2 for long matches: from 32 bytes back or more they move 32 bytes a turn, read
// whole before written, so that the common lengths of 15 to 32 bytes pass without a second turn,
// whose branch follows the length and mispredicts on text. Short matches, and long ones from
// nearer, keep 16 bytes a turn: a second piece for every short match cost dense data (an image,
// a table) about a tenth of its speed.
//
// Checked: the match must end 6 bytes before the end of the data, as every token does; false
// when it does not, with nothing copied. The room test of the wide pieces passes only matches
// that end well before, so the test costs nothing on their path.
template <int Pieces, bool Checked = false>
[[nodiscard]] inline bool copy_match(std::uint8_t* destination, const std::uint8_t* source,
                                     std::size_t count, std::ptrdiff_t room) noexcept {
    static_assert(16 * Pieces >= 6);
    // In 64 bits: where ptrdiff_t has 32, a damaged 32-bit length would wrap it.
    const auto wanted = static_cast<std::int64_t>(count);
    if (std::int64_t{room} >= wanted + 16 * Pieces) [[likely]] {
        const std::ptrdiff_t distance = destination - source;
        const std::ptrdiff_t step = distance < 16 ? distance : 16;
        std::uint8_t* const end = destination + count;
        if (Pieces == 2 && distance >= 32) {
            // Both pieces are read before either is written: the 32 bytes read are final.
            do {
                std::uint8_t pieces[32];
                std::memcpy(pieces, source, 32);
                std::memcpy(destination, pieces, 32);
                destination += 32;
                source += 32;
            } while (destination < end);
        } else {
            // The first piece before the loop: most matches take one, and a WebAssembly engine
            // tests for interrupts on every turn of a loop.
            std::uint8_t piece[16];
            std::memcpy(piece, source, 16);
            std::memcpy(destination, piece, 16);
            destination += step;
            source += step;
            while (destination < end) {
                std::memcpy(piece, source, 16);
                std::memcpy(destination, piece, 16);
                destination += step;
                source += step;
            }
        }
    } else {
        if constexpr (Checked) {
            if (wanted > std::int64_t{room} - 6) [[unlikely]]
                return false;
        }
        copy_forward(destination, source, count);
    }
    return true;
}

// Enters the positions first to last (nothing when last < first): each one's slot, from the
// three bytes at it, now refers to it. Later positions replace earlier ones in a shared slot.
//
// In WebAssembly, four positions a turn from one 8-byte read: the slot number of the word at
// byte k of it is bits 8k to 8k + 11 of mixed. The turn reads up to p + 7, no further than a
// single position's read at last. Native builds measure faster with the plain loop.
inline void enter_positions(std::uint8_t* table, const std::uint8_t* out, std::ptrdiff_t first,
                            std::ptrdiff_t last) noexcept {
    std::ptrdiff_t p = first;
#if defined(__wasm__)
    for (; p + 4 <= last; p += 4) {
        const std::uint64_t bytes = fetch_double_word(out + p);
        const std::uint64_t mixed = bytes ^ (bytes >> 12);
        for (int k = 0; k < 4; ++k)
            set_slot(table, static_cast<std::uint32_t>(mixed >> (8 * k)) & (SLOT_COUNT - 1), p + k);
    }
#endif
    for (; p <= last; ++p) set_slot(table, hash_word(fetch_word(out + p)), p);
}

// For a match at `start` whose source is known: enters the held-back literal positions
// start - held to start - 1 (held is 0 to 2), then `start`. Their words come from registers,
// not from the output: `before` holds the 4 payload bytes in front of the token, which are
// those literals when they sit in the same group, and `first` the first 4 bytes of the match.
// Reading them back from the output would straddle the stores that wrote them.
//
// Three stores whatever `held` is: it follows the count of literals before the token, which is
// data, and a branch on it mispredicts. Each store takes the slot of the oldest position from
// its own on that is held back or `start`: a store that is not needed thus writes a slot that a
// later store writes again, which replaces it.
inline void enter_after_match(std::uint8_t* table, std::uint32_t before, std::uint32_t first,
                              std::ptrdiff_t held, std::ptrdiff_t start) noexcept {
    // The slot number of the word at byte k of `bytes` is bits 8k to 8k + 11 of mixed.
    const std::uint64_t bytes = before | (std::uint64_t{first} << 32);
    const std::uint64_t mixed = bytes ^ (bytes >> 12);
    // Byte 2h of SHIFTS is the bit of start - held, byte 2h + 1 that of start - 1 when held,
    // else of start: both found with one shift.
    constexpr std::uint64_t SHIFTS = 0x2020u | 0x1818ull << 16 | 0x1810ull << 32;
    const std::uint64_t shifts = SHIFTS >> ((16 * static_cast<unsigned>(held)) & 63);
    auto slot_at_bit = [&](std::uint64_t bit) {
        return static_cast<std::uint32_t>(mixed >> (bit & 63)) & (SLOT_COUNT - 1);
    };
    set_slot(table, slot_at_bit(shifts), start - 2);
    set_slot(table, slot_at_bit(shifts >> 8), start - 1);
    set_slot(table, slot_at_bit(32), start);
}

// What the checked decoder reports for a payload that breaks the format; the trusting decoder
// never returns it.
inline constexpr std::int64_t DECODE_CORRUPT = BLOCK_ERROR_CORRUPT;

// Decodes the payload [in, in_end) of a block of `size` bytes into `out`.
//
// The decoder goes from token to token: it copies the literals before a token in one piece and
// enters their positions only when the next token comes. A match at s reads its slot once every
// position up to s - 3 is entered; s - 2 and s - 1 are entered after the copy, with s, because
// their bytes reach into the match. No valid match names a slot whose newest position is less
// than 4 bytes back, so holding those back changes nothing.
//
// Trusting (Checked false): a payload that this library made is decoded exactly; in_end only
// tells where copies of more than the item's bytes must stop. Checked: every read stays inside
// [in, in_end) and every write inside the first `size` bytes of `out`; `table` must be all zero
// on entry, so that an empty slot reads as position 0, which is never entered.
//
// Returns `size` when the payload decoded to exactly `size` bytes. Otherwise the checked decoder
// returns DECODE_CORRUPT, for any payload that breaks a rule; the trusting one returns 0 where a
// token ran past the end of the data, and `size` for any other payload, which it does not
// check.
template <bool Checked>
std::int64_t decompress_core(const std::uint8_t* in, const std::uint8_t* const in_end,
                             std::uint8_t* const out, const std::uint32_t size,
                             std::uint8_t* const table) noexcept {
    // Positions are pointer differences, as wide as the machine's addresses (32 bits in
    // WebAssembly, where 64-bit ones cost conversions at every use); checks that compare them
    // with 32-bit lengths widen both. Where they are narrower than a block's size, such a block
    // cannot lie in memory whole, and damaged sizes must not wrap them.
    if constexpr (PTRDIFF_MAX < UINT32_MAX) {
        if (size > static_cast<std::uint32_t>(PTRDIFF_MAX)) [[unlikely]]
            return Checked ? DECODE_CORRUPT : 0;
    }
    const std::ptrdiff_t n = size;

    if (n <= 4) {
        // The writer reports a 9-byte payload: the control word, the literals, and bytes it
        // does not write. The control word is not read.
        if constexpr (Checked) {
            if (in_end - in != 9) [[unlikely]]
                return DECODE_CORRUPT;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = in[4 + i];
        return n;
    }

    std::uint8_t* op = out;
    std::uint8_t* const end = out + n;
    const std::ptrdiff_t token_end = n - 6;  // the last 6 bytes are never in a token
    std::ptrdiff_t last_entered = 3;         // positions 0 to 3 are never entered
    std::uint32_t control = 1;               // the flags not yet used, above them the sentinel

    for (;;) {
        if (control == 1) {
            if constexpr (Checked) {
                if (in_end - in < 4) [[unlikely]]
                    return DECODE_CORRUPT;
            }
            const std::uint32_t word = fetch_word(in);
            if constexpr (Checked) {
                if (!(word & 0x80000000u)) [[unlikely]]
                    return DECODE_CORRUPT;
            }
            control = word | 0x80000000u;
            in += 4;
        }

        // The literals before the next token flag, or up to the end of the group. A group
        // holds at most 31 items: two 16-byte copies cover its literals wherever both buffers
        // have room for the bytes beyond them, which later items overwrite.
        // The sentinel is always below bit 31, so the OR changes no count; it tells the
        // compiler that the value is not 0.
        std::ptrdiff_t literals = std::countr_zero(control | 0x80000000u);
        // The checked decoder asks for 4 payload bytes more, so that the token that may follow
        // the literals (at most 31) can be read without a test of its own.
        const bool wide = in_end - in >= (Checked ? 36 : 32) && end - op >= 32;
        if (wide) [[likely]] {
            std::memcpy(op, in, 16);
            if (literals > 16) std::memcpy(op + 16, in + 16, 16);
        } else {
            // Near the end: the flags after a block's last item are 0 too, so the count stops
            // at the end of the data.
            const std::ptrdiff_t left = end - op;
            if (literals >= left) {
                if (left <= 0) break;  // a damaged block's token ran past the end
                literals = left;
            }
            if constexpr (Checked) {
                if (literals > in_end - in) [[unlikely]]
                    return DECODE_CORRUPT;
            }
            std::memcpy(op, in, static_cast<std::size_t>(literals));
            if (op + literals == end) {
                op = end;
                in += literals;
                break;
            }
        }
        op += literals;
        in += literals;
        control >>= literals;
        if (control == 1) continue;

        // A token: one 32-bit read gives its kind and every field but a 32-bit length.
        control >>= 1;
        if constexpr (Checked) {
            if (!wide && in_end - in < 4) [[unlikely]]
                return DECODE_CORRUPT;
        }
        const std::uint8_t* const token = in;
        const std::uint32_t w = fetch_word(in);
        const std::ptrdiff_t start = op - out;
        // Runs and matches each read their 32-bit length in place, and a run checks its room in
        // place: shared through a helper, the same steps cost the checked decoder a tenth of its
        // speed. A match's room is checked with its copy.
        std::uint32_t length;
        if ((w & 15) == 15) [[unlikely]] {
            length = (w >> 4) & 0xFFF;
            in += 3;
            if (length == 0) [[unlikely]] {
                if constexpr (Checked) {
                    if (in_end - in < 4) [[unlikely]]
                        return DECODE_CORRUPT;
                }
                length = fetch_word(in);
                in += 4;
            }
            if constexpr (Checked) {
                if (length == 0 || std::int64_t{length} > token_end - start) [[unlikely]]
                    return DECODE_CORRUPT;
            }
            // A run shorter than 3 bytes leaves undecoded bytes under the positions entered
            // before it; the fill value stands in for them, as a short match's wider copy does,
            // so that no slot depends on what the destination held. A token is followed by at
            // least 6 bytes, so the word fits.
            const std::uint32_t fill = ((w >> 16) & 0xFF) * 0x01010101u;
            std::memcpy(op, &fill, 4);
            std::memset(op, static_cast<int>(fill & 0xFF), length);
            // The positions before the run, whose bytes reach into it; the run's own positions
            // are never entered.
            enter_positions(table, out, last_entered + 1, start - 1);
        } else {
            length = w & 15;
            const bool long_form = length == 0;
            if (!long_form) [[likely]] {
                in += 2;
            } else {
                length = (w >> 16) & 0xFF;
                in += 3;
                if (length == 0) [[unlikely]] {
                    if constexpr (Checked) {
                        if (in_end - in < 4) [[unlikely]]
                            return DECODE_CORRUPT;
                    }
                    length = fetch_word(in);
                    in += 4;
                    if constexpr (Checked) {
                        if (length == 0) [[unlikely]]
                            return DECODE_CORRUPT;
                    }
                }
            }
            // The checked decoder tests the length against the room left with the copy: until
            // then nothing reads or writes beyond start + 3, which lies inside the data, since a
            // token starts before its end.
            // The slot is read with every position up to start - 3 entered, whose three bytes
            // are literals; the last two before the match wait, since their bytes reach into it.
            if (last_entered < start - 3) {
                enter_positions(table, out, last_entered + 1, start - 3);
                last_entered = start - 3;
            }
            const std::uint32_t source = slot_position(table, (w >> 4) & (SLOT_COUNT - 1));
            if constexpr (Checked) {
                // Slots of this call hold only positions already produced, so a nonzero one lies
                // below start; 0 is empty. One compare: 1 <= source <= start - 4.
                if (static_cast<std::uint64_t>(std::int64_t{source} - 1) >=
                    static_cast<std::uint64_t>(start - 4)) [[unlikely]]
                    return DECODE_CORRUPT;
            }
            const std::ptrdiff_t held = start - 1 - last_entered;
            if (held <= literals) [[likely]] {
                // Entered before the copy, which changes none of the bytes read: the match's
                // first 4 bytes are final output, at least 4 bytes back.
                enter_after_match(table, fetch_word(token - 4), fetch_word(out + source), held,
                                  start);
                // The branch on the form, taken again, follows the one above.
                if (long_form) {
                    if (!copy_match<2, Checked>(op, out + source, length, end - op)) [[unlikely]]
                        return DECODE_CORRUPT;
                } else {
                    if (!copy_match<1, Checked>(op, out + source, length, end - op)) [[unlikely]]
                        return DECODE_CORRUPT;
                }
            } else {
                // The held-back literals lie before a control word: read them back.
                if (!copy_match<2, Checked>(op, out + source, length, end - op)) [[unlikely]]
                    return DECODE_CORRUPT;
                enter_positions(table, out, last_entered + 1, start);
            }
        }
        op += length;
        last_entered = op - out - 1;
    }

    enter_positions(table, out, last_entered + 1, n - 4);
    if constexpr (Checked) {
        if (in != in_end) [[unlikely]]
            return DECODE_CORRUPT;
        return n;
    } else {
        return op == end ? n : 0;
    }
}

}  // namespace slotpack
