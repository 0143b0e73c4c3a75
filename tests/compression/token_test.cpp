// Which token the compressor writes: match and run lengths on both sides of every form's
// limit, the shortest distance taken, and the end of the data. Each input is fresh bytes
// (no three-byte sequence twice, no slot number twice) around one repetition, so the item list
// of the block is known exactly.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "data.h"
#include "payload_items.h"

namespace slotpack::test {
namespace {

struct compressed {
    bytes data;
    bytes block;
    std::vector<item> items;
};

compressed compress_and_read(bytes data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes scratch(COMPRESS_SCRATCH_SIZE);
    bytes block(compress_bound(n));
    block.resize(compress_block(data.data(), block.data(), n, scratch.data()));
    EXPECT_EQ(block[0] & BLOCK_COMPRESSED, BLOCK_COMPRESSED);

    bytes decoded(n);
    bytes dscratch(DECOMPRESS_SCRATCH_SIZE);
    EXPECT_EQ(decompress_block(block.data(), decoded.data(), dscratch.data()), n);
    EXPECT_EQ(decoded, data);
    std::vector<item> items = payload_items(block.data());
    return {std::move(data), std::move(block), std::move(items)};
}

std::uint32_t token_size_for_match(std::uint32_t length) {
    return length <= 14 ? 2 : length <= 254 ? 3 : 7;
}

// Checks that `items` are literals but for one token, at `position`, `length` bytes long and
// with `size` payload bytes.
void expect_one_token(const std::vector<item>& items, item_kind kind, std::uint32_t position,
                      std::uint32_t length, std::uint32_t size) {
    std::size_t tokens = 0;
    for (const item& it : items) {
        if (it.kind == item_kind::literal) continue;
        ++tokens;
        EXPECT_EQ(it.kind, kind);
        EXPECT_EQ(it.position, position);
        EXPECT_EQ(it.length, length);
        EXPECT_EQ(it.size, size);
    }
    EXPECT_EQ(tokens, 1u);
}

struct match_case {
    std::uint32_t distance;
    std::uint32_t copied;  // bytes copied from `distance` back (a forward copy: may overlap)
    std::uint32_t after;   // fresh bytes after the copy
    std::uint32_t length;  // the match that the compressor must write
};

void PrintTo(const match_case& c, std::ostream* os) {
    *os << c.copied << " bytes from " << c.distance << " back";
}

class MatchToken : public ::testing::TestWithParam<match_case> {};

TEST_P(MatchToken, HasTheExpectedLengthAndForm) {
    const match_case& c = GetParam();
    fresh_bytes gen(c.distance * 1000 + c.copied, /*distinct_slots=*/true);
    bytes data;
    gen.append(data, 4 + c.distance);  // positions 0 to 3 are never entered: copy from 4 on
    const std::size_t start = data.size();
    for (std::uint32_t i = 0; i < c.copied; ++i) data.push_back(data[start - c.distance + i]);
    gen.note(data, start);
    gen.append(data, c.after);

    const compressed r = compress_and_read(data);
    const std::uint32_t s = static_cast<std::uint32_t>(start);
    expect_one_token(r.items, item_kind::match, s, c.length, token_size_for_match(c.length));
    for (const item& it : r.items) {
        if (it.kind == item_kind::match) {
            EXPECT_EQ(it.slot, slot_of(data[4], data[5], data[6]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MatchToken,
    ::testing::Values(
        // Every short length, on both sides of the 8-bit and 32-bit length forms.
        match_case{20, 3, 10, 3}, match_case{20, 4, 10, 4}, match_case{20, 5, 10, 5},
        match_case{20, 6, 10, 6}, match_case{20, 7, 10, 7}, match_case{20, 8, 10, 8},
        match_case{20, 9, 10, 9}, match_case{20, 10, 10, 10}, match_case{20, 11, 10, 11},
        match_case{20, 12, 10, 12}, match_case{20, 13, 10, 13}, match_case{20, 14, 10, 14},
        match_case{20, 15, 10, 15}, match_case{20, 16, 10, 16}, match_case{300, 253, 10, 253},
        match_case{300, 254, 10, 254}, match_case{300, 255, 10, 255}, match_case{300, 256, 10, 256},
        // The shortest distance, overlapping: a 4-byte pattern repeated.
        match_case{4, 100, 10, 100}, match_case{4, 3, 10, 3},
        // Lengths beyond 16 bits in the 32-bit field.
        match_case{8, 100000, 10, 100000},
        // Up to the end of the data: a match stops 9 bytes before it, and one that starts 10
        // bytes before it is written with length 3 though 4 bytes agree.
        match_case{20, 200, 0, 191}, match_case{6, 10, 0, 3}));

TEST(MatchToken, NeverThreeBytesBack) {
    fresh_bytes gen(3, true);
    bytes data;
    gen.append(data, 7);
    for (int i = 0; i < 30; ++i) data.push_back(data[data.size() - 3]);
    gen.note(data, 7);
    gen.append(data, 10);
    for (const item& it : compress_and_read(data).items)
        EXPECT_EQ(it.kind, item_kind::literal) << "token at " << it.position;
}

TEST(MatchToken, TakesTheSlotsNewestPosition) {
    // Three copies of a stretch: the third one names the slot that the second one's start
    // replaced, and only the second copy continues as far as the third does.
    bytes data;
    fresh_bytes gen(11, true);
    gen.append(data, 30);
    const bytes piece(data.begin() + 4, data.begin() + 24);
    data.insert(data.end(), piece.begin(), piece.end());  // 30 to 49
    gen.note(data, 30);
    gen.append(data, 6);  // 50 to 55
    const bytes longer(data.begin() + 30, data.begin() + 53);
    data.insert(data.end(), longer.begin(), longer.end());  // 56 to 78
    gen.note(data, 56);
    gen.append(data, 10);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;  // position, length
    for (const item& it : compress_and_read(data).items)
        if (it.kind == item_kind::match) {
            matches.emplace_back(it.position, it.length);
            EXPECT_EQ(it.slot, slot_of(piece[0], piece[1], piece[2]));
        }
    using matches_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(matches, (matches_t{{30, 20}, {56, 23}}));
}

struct run_case {
    std::uint32_t equal;   // equal bytes in a row
    std::uint32_t length;  // the run that the compressor must write (0: none)
};

void PrintTo(const run_case& c, std::ostream* os) { *os << c.equal << " equal bytes"; }

class RunToken : public ::testing::TestWithParam<run_case> {};

TEST_P(RunToken, HasTheExpectedLengthAndForm) {
    const run_case& c = GetParam();
    fresh_bytes gen(c.equal, true);
    bytes data;
    gen.append(data, 10);
    const std::uint8_t value = data.back() ^ 0x80;
    data.insert(data.end(), c.equal, value);
    gen.note(data, 10);
    gen.append(data, 10);

    const compressed r = compress_and_read(data);
    if (c.length == 0) {
        for (const item& it : r.items) EXPECT_EQ(it.kind, item_kind::literal);
        return;
    }
    expect_one_token(r.items, item_kind::run, 10, c.length, c.length <= 2047 ? 3 : 7);
    for (const item& it : r.items) {
        if (it.kind == item_kind::run) {
            EXPECT_EQ(it.value, value);
        }
    }
}

std::vector<run_case> run_cases() {
    std::vector<run_case> cases;
    // Runs come in steps of 4 and need 5 equal bytes; what is left over stays literal.
    for (std::uint32_t equal = 4; equal <= 20; ++equal)
        cases.push_back({equal, equal < 5 ? 0 : equal / 4 * 4});
    for (std::uint32_t equal = 2043; equal <= 2053; ++equal)
        cases.push_back({equal, equal / 4 * 4});
    cases.push_back({1000003, 1000000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, RunToken, ::testing::ValuesIn(run_cases()));

TEST(RunToken, NearTheEndOfTheData) {
    // Equal bytes up to the end: a run grows while its next word starts 13 or more bytes before
    // the end, and further runs of 4 follow while a token may still start.
    struct end_case {
        std::uint32_t equal;
        std::vector<std::uint32_t> runs;
    };
    const end_case cases[] = {{9, {}},       {10, {4}},  {13, {4}},     {20, {8, 4}},  {21, {12}},
                              {22, {12, 4}}, {25, {16}}, {26, {16, 4}}, {100, {88, 4}}};
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.equal);
        fresh_bytes gen(c.equal, true);
        bytes data;
        gen.append(data, 10);
        data.insert(data.end(), c.equal, static_cast<std::uint8_t>(data.back() ^ 0x80));
        std::vector<std::uint32_t> runs;
        std::uint32_t next = 10;
        for (const item& it : compress_and_read(data).items) {
            if (it.kind == item_kind::literal) continue;
            EXPECT_EQ(it.kind, item_kind::run);
            EXPECT_EQ(it.position, next);
            next += it.length;
            runs.push_back(it.length);
        }
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(Bursts, StartAtTheFirstFullGroupPast1000AndStopShortOfTheEnd) {
    // Fresh bytes, then zeros. Output outgrows input from the start, so the full group at 1023
    // (33 groups of 31 literals) starts up to 30 bursts of 31 literals, copied without looking
    // for matches: a repetition at 1030 stays literal, and so do zeros up to 1953. A burst is
    // not begun when the output would reach the data size: with 1178 fresh bytes and 191 zeros
    // the fifth burst would end at 1369 bytes, so the zeros from 1178 on become runs.
    struct burst_case {
        std::uint32_t fresh, repeat_at, zeros;
        std::uint32_t first_token, length;
    };
    const burst_case cases[] = {{1500, 1030, 20000, 1953, 19536}, {1178, 0, 191, 1178, 180}};
    for (const burst_case& c : cases) {
        SCOPED_TRACE(c.fresh);
        fresh_bytes gen(c.fresh, true);
        bytes data;
        if (c.repeat_at != 0) {
            gen.append(data, c.repeat_at);
            const bytes again(data.begin() + 100, data.begin() + 130);
            data.insert(data.end(), again.begin(), again.end());
            gen.note(data, c.repeat_at);
        }
        gen.append(data, c.fresh - data.size());
        data.insert(data.end(), c.zeros, 0);
        const compressed r = compress_and_read(data);
        for (const item& it : r.items) {
            if (it.kind == item_kind::literal) continue;
            EXPECT_EQ(it.kind, item_kind::run);
            EXPECT_EQ(it.position, c.first_token);
            EXPECT_EQ(it.length, c.length);
            break;
        }
    }
}

TEST(Bursts, IncompressibleStretchThenCompressibleData) {
    // 1500 random bytes turn the compressor to copying groups of literals without searching;
    // their positions are still entered, so a later repetition of them is found.
    bytes data = random_bytes(1500, 99);
    data.insert(data.end(), 1500, 0);
    const bytes again(data.begin() + 1200, data.begin() + 1300);
    data.insert(data.end(), again.begin(), again.end());
    data.insert(data.end(), 20, 1);
    const compressed r = compress_and_read(data);
    bool found = false;
    for (const item& it : r.items)
        if (it.kind == item_kind::match && it.position >= 3000 && it.length >= 90) found = true;
    EXPECT_TRUE(found) << "the repeated stretch of the bursts was not matched";
}

}  // namespace
}  // namespace slotpack::test
