// The compressor: one greedy pass over the data. At each position it writes a run where five
// equal bytes start, else a match where the one candidate that the position's slot offers holds
// the same three bytes 4 or more bytes back, else a literal. Every position that it examines
// outside a run is entered into match_table, whatever it then writes, and so is every literal
// position of a burst and of the tail. Items go out in groups of 31 behind a control word that
// holds their flags. Once the output has grown faster than the input it copies bursts of 31
// literals without searching, and it gives up when the output passes the data's size at the end
// of a group.
#include "compress_core.h"

#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define SLOTPACK_SSE2_BURSTS 1
#endif

#include "format.h"

namespace slotpack {
namespace {

// The control value collects the flags of a group behind a sentinel bit that starts at bit 31
// and moves down one place per item; it reaches bit 0 when the group holds 31 items.
constexpr std::uint32_t CONTROL_EMPTY = 0x80000000u;
constexpr int GROUP_ITEMS = 31;
// A group with this many literals or more is followed by one written with branches: literals
// that come in long stretches are predicted well.
constexpr int LITERAL_HEAVY = 20;
// A group of mostly tokens with at most this many matches that agree on all four bytes of the
// word is followed by one written by the loop that reads the next slots ahead; one with more,
// by the selecting loop, which takes them without a branch.
constexpr int FEW_WHOLE_WORDS = 6;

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

// The tokens of a full group: its control value's set bits but the sentinel. Counted here, since
// the x86-64 baseline has no popcount instruction and std::popcount there calls into the
// compiler's run-time library once a group.
inline int group_tokens(std::uint32_t control) noexcept {
    std::uint32_t v = control - ((control >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24) - 1;
}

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

// A match at pos on the slot `slot_number`, whose candidate agrees on three bytes: 3 long when
// the fourth byte differs, else extended up to limit. The shortest of the three forms is used.
inline void write_match(writer& w, std::uint32_t slot_number, std::int64_t candidate,
                        std::int64_t limit) noexcept {
    const auto length =
        static_cast<std::uint32_t>(match_end(w.src, w.pos, candidate, limit) - w.pos);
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

// The item at pos, chosen with branches: a run, else a match, else a literal.
inline void write_item(writer& w, std::uint8_t* table, std::int64_t main_end,
                       std::int64_t run_end) noexcept {
    // Eight bytes at once: the word at pos, and whether the word at pos + 1 equals it (five
    // equal bytes). They lie inside the data, since pos < n - 9.
    const std::uint64_t bytes = fetch_double_word(w.src + w.pos);
    const auto word = static_cast<std::uint32_t>(bytes);
    if (word == static_cast<std::uint32_t>(bytes >> 8)) {
        write_run(w, word, run_end);
        return;
    }
    const std::uint32_t slot_number = hash_word(word);
    const slot_entry old = exchange_slot(table, slot_number, word, w.pos);
    if (is_candidate(old, word, w.pos)) {
        write_match(w, slot_number, old.position, main_end);
    } else {
        write_literal(w);
    }
}

// Where the last group held mostly tokens, the branch between a literal and a match goes
// either way and is mispredicted often. This loop writes both from one path, choosing by masks,
// and leaves to branches only runs, matches that reach past their first 8 bytes and positions
// near main_end. The next position's 8 bytes and slot number come from the 16 bytes read at
// pos, which shortens the chain from one position to the next. It returns when the group is
// full or the main phase is over, with the number of its matches that agree on the whole word.
inline int write_group_selecting(writer& w, std::uint8_t* table, std::int64_t main_end,
                                 std::int64_t run_end) noexcept {
    int whole_words = 0;
    std::uint64_t bytes = fetch_double_word(w.src + w.pos);
    std::uint32_t slot_number = hash_word(static_cast<std::uint32_t>(bytes));
    for (;;) {
        const auto word = static_cast<std::uint32_t>(bytes);
        if (word == static_cast<std::uint32_t>(bytes >> 8)) [[unlikely]] {
            write_run(w, word, run_end);
        } else {
            const slot_entry old = exchange_slot(table, slot_number, word, w.pos);
            const bool candidate = is_candidate(old, word, w.pos);
            // The candidate lies before pos, so its 8 bytes are inside the data.
            const std::uint64_t diff = bytes ^ fetch_double_word(w.src + old.position);
            if ((candidate & (diff == 0)) | (w.pos + 8 > main_end)) [[unlikely]] {
                if (candidate) {
                    whole_words += word == old.word;
                    write_match(w, slot_number, old.position, main_end);
                } else {
                    write_literal(w);
                }
            } else {
                // pos + 16 <= n: the 8 bytes after these lie inside the data.
                const std::uint64_t high = fetch_double_word(w.src + w.pos + 8);
                const auto length = static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
                const std::uint32_t mask = 0u - static_cast<std::uint32_t>(candidate);
                // A literal is stored as 2 bytes too; the next item overwrites the second.
                const std::uint32_t item = (((slot_number << 4) | length) & mask) |
                                           (static_cast<std::uint32_t>(bytes & 0xFF) & ~mask);
                store_word(w.dst + w.out, item, 2);
                w.out += 1 + static_cast<std::int64_t>(candidate);
                const std::uint32_t step = 1 + ((length - 1) & mask);  // 1 to 7
                whole_words += static_cast<int>((length >> 2) & mask);
                w.pos += step;
                w.control = (w.control >> 1) | (mask << 31);
                if (group_full(w) || w.pos >= main_end) return whole_words;
                // The slot number from the 16 bytes: bits i of mixed are bits i and i + 12 of
                // the bytes XORed, so that its 12 bits at 8 * step are the next position's.
                const std::uint32_t shift = 8 * step;
                const std::uint64_t mixed_low = bytes ^ (bytes >> 12) ^ (high << 52);
                const std::uint64_t mixed_high = high ^ (high >> 12);
                bytes = (bytes >> shift) | (high << (64 - shift));
                slot_number = static_cast<std::uint32_t>((mixed_low >> shift) |
                                                         (mixed_high << (64 - shift))) &
                              (SLOT_COUNT - 1);
                continue;
            }
        }
        if (group_full(w) || w.pos >= main_end) return whole_words;
        bytes = fetch_double_word(w.src + w.pos);
        slot_number = hash_word(static_cast<std::uint32_t>(bytes));
    }
}

// Where the tokens of the last group were mostly matches of three bytes, the next position
// lies 1 or 3 bytes on, and the selecting loop's chain from one position to the next (slot,
// candidate, the candidate's bytes, the length) is longer than it needs. This loop reads the
// slots of both possible next positions before it knows which one comes, and the candidate
// test then picks one without a branch. The reads come after pos is entered: where pos + 1 or
// pos + 3 shares pos's slot, they see pos itself, 1 or 3 bytes back, never a candidate. A
// match that agrees on all four bytes of the word leaves the chain with a branch; so do runs
// and positions near main_end. It returns when the group is full or the main phase is over,
// with the number of matches that agreed on the whole word.
inline int write_group_reading_ahead(writer& w, std::uint8_t* table, std::int64_t main_end,
                                     std::int64_t run_end) noexcept {
    int whole_words = 0;
    // At or below this, the 8 bytes at pos and at a candidate are inside the data and a match
    // whose first 8 bytes differ somewhere ends inside them, below main_end.
    const std::int64_t near_end = main_end - 8;
    for (;;) {
        bool item_written = false;
        if (w.pos <= near_end) {
            std::uint64_t bytes = fetch_double_word(w.src + w.pos);
            std::uint32_t slot_number = hash_word(static_cast<std::uint32_t>(bytes));
            std::uint64_t slot = read_slot(table, slot_number);
            for (;;) {
                const auto word = static_cast<std::uint32_t>(bytes);
                if (word == static_cast<std::uint32_t>(bytes >> 8)) [[unlikely]]
                    break;
                write_slot(table, slot_number, word, w.pos);
                const slot_entry old = as_entry(slot);
                const bool candidate = is_candidate(old, word, w.pos);
                if (candidate & (word == old.word)) [[unlikely]] {
                    ++whole_words;
                    const std::uint64_t diff = bytes ^ fetch_double_word(w.src + old.position);
                    if (diff == 0) {
                        write_match(w, slot_number, old.position, main_end);
                    } else {
                        // The first four bytes agree: 4 to 7.
                        const auto length = static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
                        store_word(w.dst + w.out, (slot_number << 4) | length, 2);
                        w.out += 2;
                        w.pos += length;
                        record_token(w);
                    }
                    item_written = true;
                    break;
                }
                // The slot numbers of pos + 1 and pos + 3 from the bytes at pos: bits i of
                // mixed are bits i and i + 12 XORed.
                const std::uint64_t mixed = bytes ^ (bytes >> 12);
                const auto after_literal =
                    static_cast<std::uint32_t>(mixed >> 8) & (SLOT_COUNT - 1);
                const auto after_match = static_cast<std::uint32_t>(mixed >> 24) & (SLOT_COUNT - 1);
                const std::uint64_t slot_after_literal = read_slot(table, after_literal);
                const std::uint64_t slot_after_match = read_slot(table, after_match);
                // Chosen by arithmetic: GCC makes a branch of `?:` here, which goes either way.
                const auto taken = static_cast<std::uint32_t>(candidate);
                const std::uint64_t mask = 0 - static_cast<std::uint64_t>(candidate);
                // A literal is stored as 2 bytes too; the next item overwrites the second.
                const std::uint32_t literal = word & 0xFF;
                store_word(w.dst + w.out, literal + (((slot_number << 4) | 3) - literal) * taken,
                           2);
                w.out += 1 + taken;
                w.pos += 1 + 2 * taken;
                w.control = (w.control >> 1) | (taken << 31);
                if (group_full(w) | (w.pos > near_end)) [[unlikely]] {
                    item_written = true;
                    break;
                }
                bytes = fetch_double_word(w.src + w.pos);
                slot_number = after_literal ^
                              ((after_literal ^ after_match) & static_cast<std::uint32_t>(mask));
                slot = slot_after_literal ^ ((slot_after_literal ^ slot_after_match) & mask);
            }
        }
        // A run, or an item near main_end.
        if (!item_written) write_item(w, table, main_end, run_end);
        if (group_full(w) || w.pos >= main_end) return whole_words;
    }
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

std::uint32_t compress_core(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t size,
                            std::uint8_t* table) noexcept {
    // Limits are signed and 64 bits wide: for small sizes they lie below 0, and for sizes near
    // 4 GiB they must not wrap.
    const std::int64_t n = size;
    const std::int64_t main_end = n - 9;  // tokens start below this
    const std::int64_t run_end = n - 13;  // a run is extended while its next word starts here
    // The first group's control word goes at offset 0, its items after it.
    writer w{src, dst, 0, 4, 0, CONTROL_EMPTY, 0, 4};

    // Positions 0 to 3 are literals and never entered.
    while (w.pos < 4 && w.pos < main_end) write_literal(w);

    // Whole-word matches in the last group of mostly tokens: which loop writes the next one.
    int whole_words = 0;
    while (w.pos < main_end) {
        if (group_full(w)) {
            if (w.out > n) return 0;
            // The sentinel has reached bit 0.
            const bool token_heavy = group_tokens(w.control) > GROUP_ITEMS - LITERAL_HEAVY;
            next_group(w);
            write_bursts(w, table, main_end, n);
            if (token_heavy) {
                whole_words = whole_words <= FEW_WHOLE_WORDS
                                  ? write_group_reading_ahead(w, table, main_end, run_end)
                                  : write_group_selecting(w, table, main_end, run_end);
                continue;
            }
        }
        write_item(w, table, main_end, run_end);
    }

    // The last bytes are literals; their positions are entered while a whole word is left.
    while (w.pos < n) {
        if (group_full(w)) next_group(w);
        if (w.pos >= 4 && w.pos <= n - 4) enter(table, fetch_word(src + w.pos), w.pos);
        write_literal(w);
    }

    // The flags of a partly filled group come down to bit 0; the places after it stay 0.
    w.control >>= std::countr_zero(w.control);
    write_control(w);
    return static_cast<std::uint32_t>(w.out >= 9 ? w.out : 9);
}

}  // namespace slotpack
