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
#include <cstdint>

#include "compress_items.h"

namespace slotpack {
namespace {

// A group with this many literals or more is followed by one written with branches: literals
// that come in long stretches are predicted well.
constexpr int LITERAL_HEAVY = 20;
// A group of mostly tokens with at most this many matches that agree on all four bytes of the
// word is followed by one written by the loop that reads the next slots ahead; one with more,
// by the selecting loop, which takes them without a branch.
constexpr int FEW_WHOLE_WORDS = 6;

// The tokens of a full group: its control value's set bits but the sentinel. Counted here, since
// the x86-64 baseline has no popcount instruction and std::popcount there calls into the
// compiler's run-time library once a group.
inline int group_tokens(std::uint32_t control) noexcept {
    std::uint32_t v = control - ((control >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24) - 1;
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
