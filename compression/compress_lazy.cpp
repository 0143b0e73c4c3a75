// The level writers. Like the greedy writer they make one pass, write a run where five equal
// bytes start and enter every position that they examine outside a run; they differ in what
// they do with a match. A match at p is put off (p becomes a literal) when the next position
// offers a longer one, or, looking two ahead, when p + 2 offers one longer by two. Fast decode
// writes no match of three bytes: such a match saves 10 bits but costs the decoder more than
// three literals, and it keeps its next two positions out of the table. The highest levels
// may also end a match a byte or two early, where the match that the position there offers
// reaches well beyond what follows the whole match.
//
// What a position offers depends on what the table holds, and so on what was written before:
// a position looked at ahead of time is looked at as if every position before it were a
// literal, which is what it will be if the writer gets there. The writer has entered p when it
// looks at p + 1, so p + 1 sees p where they share a slot, 1 byte back and never a candidate;
// p + 1 is not entered yet when it looks at p + 2, so p + 2 offers nothing where it shares
// p + 1's slot. Such a look reads the table and writes nothing: the position may end up inside
// a match, whose positions are never entered. When the writer does get there, what it looked
// at is what it finds. Likewise a position near the end of a match sees the table as it is:
// the positions inside a match are not entered, so after a shorter match the table is the
// same.
//
// Matches reach as far as the format allows, leaving the last 7 bytes of the data, and runs
// leave the last 6; the greedy writer stops matches 2 bytes and runs 3 bytes earlier.
#include "compress_lazy.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "compress_items.h"

namespace slotpack {
namespace {

constexpr std::uint32_t NO_SLOT = SLOT_COUNT;

// What a position offers: a run, or a match from `source` (0 for none), whose length is
// measured only once it is asked for (0 until then).
struct probe {
    std::uint32_t word;
    std::uint32_t slot;
    bool run;
    std::int64_t source;
    std::uint32_t length;
};

constexpr probe NOTHING{0, NO_SLOT, false, 0, 0};

// Looks at position t as if every position before it were entered, and `shadow` the slot of
// one that is not entered yet but will be first (NO_SLOT for none). t lies before main_end, so
// that its 8 bytes are inside the data.
template <std::uint32_t MinLength>
inline probe probe_at(const std::uint8_t* src, const std::uint8_t* table, std::int64_t t,
                      std::uint32_t shadow) noexcept {
    const std::uint64_t bytes = fetch_double_word(src + t);
    probe r{static_cast<std::uint32_t>(bytes), 0, false, 0, 0};
    r.run = r.word == static_cast<std::uint32_t>(bytes >> 8);
    r.slot = hash_word(r.word);
    if (r.run || r.slot == shadow) return r;
    const slot_entry old = as_entry(read_slot(table, r.slot));
    if (!is_candidate(old, r.word, t)) return r;
    if (MinLength > 3 && old.word != r.word) return r;
    r.source = old.position;
    return r;
}

// The length of the match that `r` offers at t, measured on the first call; a match that the
// limit cuts below MinLength is none.
template <std::uint32_t MinLength>
inline std::uint32_t measure(const std::uint8_t* src, probe& r, std::int64_t t,
                             std::int64_t match_limit) noexcept {
    if (r.source != 0 && r.length == 0) {
        r.length = static_cast<std::uint32_t>(match_end(src, t, r.source, match_limit) - t);
        if (r.length < MinLength) r.source = r.length = 0;
    }
    return r.length;
}

// Whether the match that `r` offers at t is longer than `k` bytes (k is 3 or more): most are
// not, which the byte at k tells without measuring the match.
template <std::uint32_t MinLength>
inline bool longer_than(const std::uint8_t* src, probe& r, std::int64_t t, std::uint32_t k,
                        std::int64_t match_limit) noexcept {
    if (r.source == 0 || t + k >= match_limit) return false;
    if (r.length != 0) return r.length > k;
    // Both bytes lie before match_limit, inside the data.
    if (src[r.source + k] != src[t + k]) return false;
    return measure<MinLength>(src, r, t, match_limit) > k;
}

// What a match near the end of the one at p is weighed by: how far the item that `r`, the
// probe of t, offers would reach, seen after a match that ends at t. The end of its match, t
// where it offers none, and past everything for a run, which no shorter match is worth giving
// up.
template <std::uint32_t MinLength>
inline std::int64_t reach(const std::uint8_t* src, probe& r, std::int64_t t,
                          std::int64_t match_limit) noexcept {
    if (r.run) return std::numeric_limits<std::int64_t>::max();
    return t + measure<MinLength>(src, r, t, match_limit);
}

// Whether the match that `r` offers at t reaches beyond `mark`.
template <std::uint32_t MinLength>
inline bool reaches_beyond(const std::uint8_t* src, probe& r, std::int64_t t, std::int64_t mark,
                           std::int64_t match_limit) noexcept {
    if (r.run) return false;
    const std::int64_t k = mark - t;
    return k < 3 ? measure<MinLength>(src, r, t, match_limit) + t > mark
                 : longer_than<MinLength>(src, r, t, static_cast<std::uint32_t>(k), match_limit);
}

// A shorter match is taken only where what follows it reaches this much further: a match of
// three or four bytes won at the cost of a longer one's end is rarely worth its token.
constexpr std::int64_t TRIM_MARGIN = 2;

template <int Ahead, std::uint32_t MinLength>
std::uint32_t write_lazy(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t size,
                         std::uint8_t* table, std::uint32_t defer_below, int trim) noexcept {
    const std::int64_t n = size;
    const std::int64_t main_end = n - 9;     // tokens start below this
    const std::int64_t match_limit = n - 7;  // a match ends by this
    const std::int64_t run_end = n - 10;     // a run is extended while its next word starts here
    writer w{src, dst, 0, 4, 0, CONTROL_EMPTY, 0, 4};

    // Positions 0 to 3 are literals and never entered.
    while (w.pos < 4 && w.pos < main_end) write_literal(w);

    // The positions after pos already looked at, `known` of them (0 to Ahead).
    probe ahead[2] = {NOTHING, NOTHING};
    int known = 0;
    while (w.pos < main_end) {
        if (group_full(w)) {
            if (w.out > n) return 0;
            next_group(w);
            const std::int64_t before = w.pos;
            write_bursts(w, table, main_end, n);
            if (w.pos != before) known = 0;
        }
        probe here;
        if (known > 0) {
            here = ahead[0];
            ahead[0] = ahead[1];
            --known;
        } else {
            here = probe_at<MinLength>(src, table, w.pos, NO_SLOT);
        }
        if (here.run) {
            write_run(w, here.word, run_end);
            known = 0;
            continue;
        }
        write_slot(table, here.slot, here.word, w.pos);
        const std::uint32_t length = measure<MinLength>(src, here, w.pos, match_limit);
        if (length == 0) {
            write_literal(w);
            continue;
        }
        if constexpr (Ahead > 0) {
            if (length < defer_below) {
                if (known < 1) {
                    ahead[0] = w.pos + 1 < main_end
                                   ? probe_at<MinLength>(src, table, w.pos + 1, NO_SLOT)
                                   : NOTHING;
                    known = 1;
                }
                bool defer = longer_than<MinLength>(src, ahead[0], w.pos + 1, length, match_limit);
                if constexpr (Ahead > 1) {
                    // Behind a run at pos + 1, pos + 2 is never reached.
                    if (!defer && !ahead[0].run) {
                        if (known < 2) {
                            ahead[1] = w.pos + 2 < main_end
                                           ? probe_at<MinLength>(src, table, w.pos + 2,
                                                                 ahead[0].slot)
                                           : NOTHING;
                            known = 2;
                        }
                        defer = longer_than<MinLength>(src, ahead[1], w.pos + 2, length + 1,
                                                       match_limit);
                    }
                }
                if (defer) {
                    write_literal(w);
                    continue;
                }
            }
        }
        std::uint32_t taken = length;
        probe next = NOTHING;
        if (trim > 0) {
            // The positions inside a match are not entered, so the table that a position near
            // its end would meet after a shorter match is the table as it is now.
            const auto probe_of = [&](std::int64_t t) {
                return t < main_end ? probe_at<MinLength>(src, table, t, NO_SLOT) : NOTHING;
            };
            next = probe_of(w.pos + length);
            std::int64_t best = reach<MinLength>(src, next, w.pos + length, match_limit);
            const bool run_next = next.run;
            for (int k = 1; k <= trim && length - k >= MinLength && !run_next; ++k) {
                const std::int64_t t = w.pos + length - k;
                probe r = probe_of(t);
                if (reaches_beyond<MinLength>(src, r, t, best + TRIM_MARGIN, match_limit)) {
                    best = reach<MinLength>(src, r, t, match_limit);
                    taken = length - k;
                    next = r;
                }
            }
        }
        write_match_of(w, here.slot, taken);
        // The trimming looked at the position after the match as the writer now finds it.
        ahead[0] = next;
        known = trim > 0 ? 1 : 0;
    }

    // The last bytes are literals. No token follows to read their slots, so they are not
    // entered.
    while (w.pos < n) {
        if (group_full(w)) next_group(w);
        write_literal(w);
    }

    // The flags of a partly filled group come down to bit 0; the places after it stay 0.
    w.control >>= std::countr_zero(w.control);
    write_control(w);
    return static_cast<std::uint32_t>(w.out >= 9 ? w.out : 9);
}

template <std::uint32_t MinLength>
std::uint32_t write_lazy(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t size,
                         std::uint8_t* table, const lazy_plan& plan) noexcept {
    switch (plan.ahead) {
        case 0:
            return write_lazy<0, MinLength>(src, dst, size, table, plan.defer_below, plan.trim);
        case 1:
            return write_lazy<1, MinLength>(src, dst, size, table, plan.defer_below, plan.trim);
        default:
            return write_lazy<2, MinLength>(src, dst, size, table, plan.defer_below, plan.trim);
    }
}

}  // namespace

lazy_plan level_plan(int level, bool fast_decode) noexcept {
    // Indexed by level - 1; level 1 without fast decode is the greedy writer, not a plan. Each
    // level does at least what the one below does. Putting off long matches gains little and,
    // on data that repeats with small changes, loses: a chain of matches each put off for one
    // a byte or two longer costs a literal a link.
    constexpr lazy_plan plans[] = {
        {0, 0, 3, 0},   // 1, with fast decode only
        {1, 4, 3, 0},   // 2: a match of 3 bytes waits for a longer one at p + 1
        {1, 8, 3, 0},   // 3: a match below 8 bytes does
        {1, 16, 3, 0},  // 4: below 16
        {2, 16, 3, 0},  // 5: and for one two bytes longer at p + 2
        {2, 16, 3, 1},  // 6: a match may end a byte early where the next one reaches further
        {2, 16, 3, 2},  // 7: or two bytes early
        {2, 32, 3, 2},  // 8: matches below 32 bytes wait
        {2, 64, 3, 2},  // 9: below 64
    };
    lazy_plan plan = plans[level < 1 ? 0 : level > 9 ? 8 : level - 1];
    if (fast_decode) {
        // Level 2 puts off the shortest matches only: with fast decode those are 4 long.
        plan.min_length = 4;
        if (plan.defer_below == 4) plan.defer_below = 5;
    }
    return plan;
}

std::uint32_t compress_lazy(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t size, std::uint8_t* match_table,
                            const lazy_plan& plan) noexcept {
    return plan.min_length > 3 ? write_lazy<4>(source, destination, size, match_table, plan)
                               : write_lazy<3>(source, destination, size, match_table, plan);
}

}  // namespace slotpack
