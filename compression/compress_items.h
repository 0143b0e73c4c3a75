// The writers' shared pieces: where a writer stands, match_table's slots, and the items and
// groups of a payload. The greedy writer and the level writers both build on them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define SLOTPACK_SSE2_BURSTS 1
#endif

#include "format.h"

namespace slotpack {
// Private to each writer's file, as if written in it: the pieces keep internal linkage, so that
// each writer's loops are compiled and inlined on their own.
namespace {

// The control value collects the flags of a group behind a sentinel bit that starts at bit 31
// and moves down one place per item; it reaches bit 0 when the group holds 31 items.
constexpr std::uint32_t CONTROL_EMPTY = 0x80000000u;
constexpr int GROUP_ITEMS = 31;

// Where the writer stands. Offsets count from the payload's first byte.
struct writer {
    const std::uint8_t* src;
    std::uint8_t* dst;
    std::int64_t pos;       // the next data position to encode
    std::int64_t out;       // the next payload offset to write
    std::int64_t group;     // the offset of the current group's control word, written when full
    std::uint32_t control;  // the flags of the current group so far
    // The data position and the payload offset just after the last burst: whether the output
    // has grown faster than the input since then decides whether to burst again.
    std::int64_t mark_in;
    std::int64_t mark_out;
};

// --- match_table: 8 bytes a slot, the word read at the entered position, then the position.

struct slot_entry {
    std::uint32_t word;
    std::int64_t position;  // 0 for an empty slot
};

inline void enter(std::uint8_t* table, std::uint32_t word, std::int64_t position) noexcept {
    std::uint8_t* const slot = table + std::size_t{8} * hash_word(word);
    store_word(slot, word);
    store_word(slot + 4, static_cast<std::uint32_t>(position));
}

#if defined(SLOTPACK_SSE2_BURSTS)
// Four positions a vector: the load at first + r holds the words of first + r, first + r + 4,
// first + r + 8 and first + r + 12. Each slot gets its 8 bytes in one store, in position order.
struct four_lanes {
    __m128i slots[4];         // slot numbers, lane i of slots[r] for position first + r + 4i
    __m128i low[4], high[4];  // (word, position) pairs of lanes 0-1 and 2-3
};

template <int K>
inline void store_lane(std::uint8_t* table, const four_lanes& v) noexcept {
    constexpr int r = K % 4;
    constexpr int i = K / 4;
    const auto slot = static_cast<std::uint32_t>(_mm_extract_epi16(v.slots[r], 2 * i));
    const __m128i pair = i < 2 ? v.low[r] : v.high[r];
    const auto value = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(i % 2 == 0 ? pair : _mm_unpackhi_epi64(pair, pair)));
    store_double_word(table + std::size_t{8} * slot, value);
}

// Enters the `Count` (up to 16) positions from `first` on.
template <int Count, int... K>
inline void enter_sixteen(std::uint8_t* table, const std::uint8_t* src, std::int64_t first,
                          std::integer_sequence<int, K...>) noexcept {
    four_lanes v;
    const __m128i base = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(first)));
    for (int r = 0; r < 4; ++r) {
        __m128i words;
        std::memcpy(&words, src + first + r, 16);
        v.slots[r] = _mm_and_si128(_mm_xor_si128(words, _mm_srli_epi32(words, 12)),
                                   _mm_set1_epi32(SLOT_COUNT - 1));
        const __m128i positions = _mm_add_epi32(base, _mm_setr_epi32(r, r + 4, r + 8, r + 12));
        v.low[r] = _mm_unpacklo_epi32(words, positions);
        v.high[r] = _mm_unpackhi_epi32(words, positions);
    }
    ((K < Count ? store_lane<K>(table, v) : void()), ...);
}
#endif

// Enters the 31 positions of a burst from `first` on, in order. A burst enters a position for
// every byte that it copies, so this is its cost: with SSE2 the words and slot numbers come four
// at a time. The loads reach 34 bytes past `first`, inside the data, since a burst ends at least
// 10 bytes before its end.
inline void enter_burst(std::uint8_t* table, const std::uint8_t* src, std::int64_t first) noexcept {
#if defined(SLOTPACK_SSE2_BURSTS)
    enter_sixteen<16>(table, src, first, std::make_integer_sequence<int, 16>{});
    enter_sixteen<GROUP_ITEMS - 16>(table, src, first + 16, std::make_integer_sequence<int, 16>{});
#else
    for (std::int64_t q = first; q < first + GROUP_ITEMS; ++q) enter(table, fetch_word(src + q), q);
#endif
}

// A slot's 8 bytes as one value: the word in the low half, the position in the high half.
inline std::uint64_t read_slot(const std::uint8_t* table, std::uint32_t slot_number) noexcept {
    return fetch_double_word(table + std::size_t{8} * slot_number);
}

inline slot_entry as_entry(std::uint64_t slot) noexcept {
    return {static_cast<std::uint32_t>(slot), static_cast<std::int64_t>(slot >> 32)};
}

// Enters `position` in one 8-byte store, so that a read of the whole slot soon after gets its
// bytes from the store.
inline void write_slot(std::uint8_t* table, std::uint32_t slot_number, std::uint32_t word,
                       std::int64_t position) noexcept {
    store_double_word(table + std::size_t{8} * slot_number,
                      word | (static_cast<std::uint64_t>(position) << 32));
}

// Enters `position` under the slot of `word` and returns what the slot held before.
inline slot_entry exchange_slot(std::uint8_t* table, std::uint32_t slot_number, std::uint32_t word,
                                std::int64_t position) noexcept {
    std::uint8_t* const slot = table + std::size_t{8} * slot_number;
    const slot_entry old{fetch_word(slot), fetch_word(slot + 4)};
    store_word(slot, word);
    store_word(slot + 4, static_cast<std::uint32_t>(position));
    return old;
}

// A candidate counts when it lies 4 or more bytes back (an empty slot holds 0, and the position
// is at least 4) and agrees on the three hashed bytes. Both tests are worked out and combined
// with `&`, so that the caller's branch on the result (or the mask it makes) is the only one;
// a branch per test was mispredicted more often. The selecting loop reads the candidate's
// bytes before the result is known.
inline bool is_candidate(slot_entry old, std::uint32_t word, std::int64_t position) noexcept {
    const bool in_reach =
        static_cast<std::uint64_t>(old.position - 1) < static_cast<std::uint64_t>(position - 4);
    return in_reach & (((word ^ old.word) & 0xFFFFFF) == 0);
}

// --- Items and groups.

inline void record_literal(writer& w) noexcept { w.control >>= 1; }
inline void record_token(writer& w) noexcept { w.control = (w.control >> 1) | CONTROL_EMPTY; }
inline bool group_full(const writer& w) noexcept { return (w.control & 1) != 0; }


// The control word holds the flags with the first item's in bit 0, and bit 31 set.
inline void write_control(writer& w) noexcept {
    store_word(w.dst + w.group, (w.control >> 1) | CONTROL_EMPTY);
}

// Writes the full group's control word and opens the next group behind it.
inline void next_group(writer& w) noexcept {
    write_control(w);
    w.group = w.out;
    w.out += 4;
    w.control = CONTROL_EMPTY;
}

inline void write_literal(writer& w) noexcept {
    w.dst[w.out++] = w.src[w.pos++];
    record_literal(w);
}

// A run of the byte of `word` from pos while whole words equal it, a word at a time and no
// further than a word starting at run_end; its positions are not entered. Called where the five
// bytes at pos are equal.
inline void write_run(writer& w, std::uint32_t word, std::int64_t run_end) noexcept {
    const std::int64_t start = w.pos;
    do {
        w.pos += 4;
    } while (w.pos <= run_end && fetch_word(w.src + w.pos) == word);
    const auto length = static_cast<std::uint32_t>(w.pos - start);
    const std::uint32_t value = word & 0xFF;
    if (length <= 2047) {
        // Stored as 4 bytes; the next item or control word overwrites the fourth.
        store_word(w.dst + w.out, (value << 16) | (length << 4) | 15);
        w.out += 3;
    } else {
        store_word(w.dst + w.out, (value << 16) | 15);
        store_word(w.dst + w.out + 3, length);
        w.out += 7;
    }
    record_token(w);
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

// A match of `length` bytes at pos on the slot `slot_number`, in the shortest of the three
// forms.
inline void write_match_of(writer& w, std::uint32_t slot_number, std::uint32_t length) noexcept {
    const std::uint32_t token = slot_number << 4;
    if (length < 15) {
        store_word(w.dst + w.out, token | length, 2);
        w.out += 2;
    } else if (length < 255) {
        store_word(w.dst + w.out, token, 2);
        w.dst[w.out + 2] = static_cast<std::uint8_t>(length);
        w.out += 3;
    } else {
        store_word(w.dst + w.out, token, 2);
        w.dst[w.out + 2] = 0;
        store_word(w.dst + w.out + 3, length);
        w.out += 7;
    }
    w.pos += length;
    record_token(w);
}

// A match at pos on the slot `slot_number`, whose candidate agrees on three bytes: 3 long when
// the fourth byte differs, else extended up to limit.
inline void write_match(writer& w, std::uint32_t slot_number, std::int64_t candidate,
                        std::int64_t limit) noexcept {
    write_match_of(w, slot_number,
                   static_cast<std::uint32_t>(match_end(w.src, w.pos, candidate, limit) - w.pos));
}

// Called with a fresh group open. While the output has grown faster than the input since the
// last burst, copies up to 30 groups of 31 literals without searching, entering their
// positions so that later matches still find them; stops short of the end of the main phase
// and of an output that reaches the data's size.
inline void write_bursts(writer& w, std::uint8_t* table, std::int64_t main_end,
                         std::int64_t n) noexcept {
    if (!(w.out - w.mark_out > w.pos - w.mark_in && w.pos > 1000)) return;
    for (int burst = 0; burst < 30; ++burst) {
        if (w.pos + GROUP_ITEMS >= main_end || w.out + GROUP_ITEMS + 4 >= n) break;
        enter_burst(table, w.src, w.pos);
        store_word(w.dst + w.group, CONTROL_EMPTY);  // 31 literal flags
        std::memcpy(w.dst + w.out, w.src + w.pos, GROUP_ITEMS);
        w.out += GROUP_ITEMS + 4;
        w.pos += GROUP_ITEMS;
        w.mark_in = w.pos;
        w.mark_out = w.out;
        w.group = w.out - 4;
    }
}

}  // namespace
}  // namespace slotpack
