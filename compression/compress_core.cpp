#include "compress_core.h"

#include <bit>
#include <cstring>

#include "format.h"

namespace slotpack {
namespace {

// The control value collects the flags of a group behind a sentinel bit that starts at bit 31
// and moves down one place per item; it reaches bit 0 when the group holds 31 items.
constexpr std::uint32_t CONTROL_EMPTY = 0x80000000u;

constexpr std::uint32_t record_literal(std::uint32_t control) noexcept { return control >> 1; }
constexpr std::uint32_t record_token(std::uint32_t control) noexcept {
    return (control >> 1) | CONTROL_EMPTY;
}

inline void write_control(std::uint8_t* at, std::uint32_t control) noexcept {
    store_word(at, (control >> 1) | CONTROL_EMPTY);
}

inline void enter(std::uint32_t* table, std::uint32_t word, std::int64_t position) noexcept {
    std::uint32_t* slot = table + 2 * hash_word(word);
    slot[0] = word;
    slot[1] = static_cast<std::uint32_t>(position);
}

inline std::uint64_t fetch_double_word(const std::uint8_t* p) noexcept {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        value = (std::uint64_t{byte_swap(static_cast<std::uint32_t>(value))} << 32) |
                byte_swap(static_cast<std::uint32_t>(value >> 32));
    }
    return value;
}

// The end of the match at `start` whose first three bytes equal those at `candidate`: the
// first position from start + 3 on whose byte differs from its counterpart, but no further than
// `limit` (and start + 3 where that already lies at or past `limit`). Eight bytes are compared
// at a time while they all lie below `limit`; the first differing byte comes from the XOR.
inline std::int64_t match_end(const std::uint8_t* src, std::int64_t start, std::int64_t candidate,
                              std::int64_t limit) noexcept {
    std::int64_t q = start;
    std::int64_t from = candidate;
    while (q + 8 <= limit) {
        const std::uint64_t diff = fetch_double_word(src + q) ^ fetch_double_word(src + from);
        if (diff != 0) return q + std::countr_zero(diff) / 8;
        q += 8;
        from += 8;
    }
    if (q < start + 3) {
        q = start + 3;
        from = candidate + 3;
    }
    while (q < limit && src[from] == src[q]) {
        ++q;
        ++from;
    }
    return q;
}

}  // namespace

std::uint32_t compress_core(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t size,
                            std::uint32_t* table) noexcept {
    // Limits are signed and 64 bits wide: for small sizes they lie below 0, and for sizes near
    // 4 GiB they must not wrap.
    const std::int64_t n = size;
    const std::int64_t main_end = n - 9;  // tokens start below this
    const std::int64_t run_end = n - 13;  // a run is extended while its next word starts here
    std::int64_t p = 0;
    std::int64_t o = 4;
    std::int64_t g = 0;
    std::uint32_t control = CONTROL_EMPTY;
    std::int64_t mark_in = 0;
    std::int64_t mark_out = 4;

    // Positions 0 to 3 are literals and never entered.
    while (p < 4 && p < main_end) {
        dst[o++] = src[p++];
        control = record_literal(control);
    }

    while (p < main_end) {
        if (control & 1) {
            if (o > n) return 0;
            write_control(dst + g, control);
            g = o;
            o += 4;
            control = CONTROL_EMPTY;

            // Output grew faster than input since the last burst: copy 31 literals at a time
            // without searching, entering their positions so that later matches still find them.
            if (o - mark_out > p - mark_in && p > 1000) {
                for (int burst = 0; burst < 30; ++burst) {
                    if (p + 31 >= main_end || o + 35 >= n) break;
                    for (std::int64_t q = p; q < p + 31; ++q) enter(table, fetch_word(src + q), q);
                    store_word(dst + g, CONTROL_EMPTY);
                    std::memcpy(dst + o, src + p, 31);
                    o += 35;
                    p += 31;
                    mark_in = p;
                    mark_out = o;
                    g = o - 4;
                }
            }
        }

        // Eight bytes at once: the word at p, and whether the word at p + 1 equals it. They lie
        // inside the data, since p < n - 9.
        const std::uint64_t bytes = fetch_double_word(src + p);
        const auto word = static_cast<std::uint32_t>(bytes);
        if (word == static_cast<std::uint32_t>(bytes >> 8)) {
            // Five equal bytes: a run, extended a word at a time. Its positions are not entered.
            const std::int64_t start = p;
            do {
                p += 4;
            } while (p <= run_end && fetch_word(src + p) == word);
            const std::uint32_t length = static_cast<std::uint32_t>(p - start);
            const std::uint32_t value = word & 0xFF;
            if (length <= 2047) {
                // Stored as 4 bytes; the next item or control word overwrites the fourth.
                store_word(dst + o, (value << 16) | (length << 4) | 15);
                o += 3;
            } else {
                store_word(dst + o, (value << 16) | 15);
                store_word(dst + o + 3, length);
                o += 7;
            }
            control = record_token(control);
            continue;
        }

        const std::uint32_t slot_number = hash_word(word);
        std::uint32_t* slot = table + 2 * slot_number;
        const std::uint32_t old_word = slot[0];
        const std::int64_t old_position = slot[1];
        slot[0] = word;
        slot[1] = static_cast<std::uint32_t>(p);

        // A candidate counts when it lies 4 or more bytes back (an empty slot holds 0, and p is
        // at least 4) and agrees on the three hashed bytes.
        const bool in_reach =
            static_cast<std::uint64_t>(old_position - 1) < static_cast<std::uint64_t>(p - 4);
        if (!in_reach || ((word ^ old_word) & 0xFFFFFF) != 0) {
            dst[o++] = src[p++];
            control = record_literal(control);
            continue;
        }

        // Only now is the earlier data read. A match whose fourth byte differs is 3 long; the
        // others are extended up to main_end.
        const std::int64_t start = p;
        const std::uint32_t length =
            static_cast<std::uint32_t>(match_end(src, start, old_position, main_end) - start);
        const std::uint32_t token = slot_number << 4;
        if (length < 15) {
            store_word(dst + o, token | length, 2);
            o += 2;
        } else if (length < 255) {
            store_word(dst + o, token, 2);
            dst[o + 2] = static_cast<std::uint8_t>(length);
            o += 3;
        } else {
            store_word(dst + o, token, 2);
            dst[o + 2] = 0;
            store_word(dst + o + 3, length);
            o += 7;
        }
        p = start + length;
        control = record_token(control);
    }

    // The last bytes are literals; their positions are entered while a whole word is left.
    while (p < n) {
        if (control & 1) {
            write_control(dst + g, control);
            g = o;
            o += 4;
            control = CONTROL_EMPTY;
        }
        if (p >= 4 && p <= n - 4) enter(table, fetch_word(src + p), p);
        dst[o++] = src[p++];
        control = record_literal(control);
    }

    control >>= std::countr_zero(control);
    write_control(dst + g, control);
    return static_cast<std::uint32_t>(o >= 9 ? o : 9);
}

}  // namespace slotpack
