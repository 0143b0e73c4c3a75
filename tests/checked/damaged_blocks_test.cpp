// Hand-made damaged blocks, each with the one error that decompress_block_checked must give,
// beside the valid block on the other side of each boundary, which must decode exactly as the
// trusting decoder decodes it.
#include <gtest/gtest.h>
#include <slotpack/block.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_builder.h"
#include "data.h"
#include "guarded_decoder.h"

namespace slotpack::test {
namespace {

constexpr std::int64_t TRUNCATED = BLOCK_ERROR_TRUNCATED;
constexpr std::int64_t TOO_SMALL = BLOCK_ERROR_DESTINATION_TOO_SMALL;
constexpr std::int64_t CORRUPT = BLOCK_ERROR_CORRUPT;

struct damaged_case {
    std::string name;
    bytes block;
    std::int64_t expected;         // the error, or the decompressed size of a valid block
    std::int64_t capacity = -1;    // -1: exactly the decompressed size that the header states
    std::int64_t block_size = -1;  // -1: the whole block
};

std::ostream& operator<<(std::ostream& out, const damaged_case& c) { return out << c.name; }

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

bytes with_byte(bytes block, std::size_t at, std::uint8_t value) {
    block.at(at) = value;
    return block;
}

// "abcdefgh" puts positions 4 to 7 into the slots of "efg", "fgh"... A match of length d at
// position 8 on the slot of "efg" copies "efgh" from position 4 and enters position 8, whose
// bytes read "efg" too: the slot then holds 8. A second match on that slot, right after the
// first, finds a position d bytes back.
bytes slot_back(std::uint32_t d) {
    payload_builder p;
    p.literals("abcdefgh").match(slot_of("efg"), d).match(slot_of("efg"), 4).literals("uvwxyz");
    return make_block(p, 8 + d + 4 + 6);
}

// Eight literals, then one token, then `tail` literals.
bytes token_after_eight(const bytes& token, std::uint32_t decompressed,
                        std::string_view tail = "uvwxyz") {
    payload_builder p;
    p.literals("abcdefgh").token(token).literals(tail);
    return make_block(p, decompressed);
}

bytes eight_then_match(std::uint32_t length, std::uint32_t decompressed,
                       std::string_view tail = "uvwxyz", bool long_form = false) {
    payload_builder p;
    p.literals("abcdefgh");
    if (long_form)
        p.match32(slot_of("efg"), length);
    else
        p.match(slot_of("efg"), length);
    p.literals(tail);
    return make_block(p, decompressed);
}

// A group of 31 literals, then a match as the first item of the next group: the literal
// positions held back for the match lie before the control word.
bytes group_then_match(std::uint32_t length, std::uint32_t decompressed,
                       std::string_view tail = "uvwxyz") {
    payload_builder p;
    p.literals("abcdefghijklmnopqrstuvwxyzABCDE").match(slot_of("efg"), length).literals(tail);
    return make_block(p, decompressed);
}

bytes eight_then_run(std::uint32_t length, std::uint32_t decompressed,
                     std::string_view tail = "uvwxyz", bool long_form = false) {
    payload_builder p;
    p.literals("abcdefgh");
    if (long_form)
        p.run32('=', length);
    else
        p.run('=', length);
    p.literals(tail);
    return make_block(p, decompressed);
}

std::vector<damaged_case> damaged_cases() {
    const bytes six = {0x05, 0x0d, 0x06, 0x00, 0x00, 0x00, 0x80, 'a', 'b', 'a', 'b', 'a', 'b'};
    bytes sample_62;
    for (int i = 0; i < 4; ++i)
        for (char c : std::string_view("abcdefgh"))
            sample_62.push_back(static_cast<std::uint8_t>(c));
    sample_62.insert(sample_62.end(), 20, 0x5a);
    for (char c : std::string_view("0123456789")) sample_62.push_back(static_cast<std::uint8_t>(c));
    bytes block_62 = {0x05, 0x23, 0x3e, 0x00, 0x30, 0x00, 0x80};
    block_62.insert(block_62.end(), sample_62.begin(), sample_62.begin() + 12);
    block_62.insert(block_62.end(), {0x30, 0x01, 0x14, 0x4f, 0x01, 0x5a});
    for (char c : std::string_view("0123456789")) block_62.push_back(static_cast<std::uint8_t>(c));

    // The 62-byte block cut after the first byte of its 3-byte match token.
    bytes cut_in_token(block_62.begin(), block_62.begin() + 3 + 4 + 12 + 1);
    cut_in_token[1] = static_cast<std::uint8_t>(cut_in_token.size());
    bytes longer_payload = six;
    longer_payload.push_back('a');
    longer_payload[1] = 0x0e;

    return {
        // The header and the sizes that it states.
        {"empty_input", {}, TRUNCATED},
        {"short_header_cut", {0x05, 0x0d}, TRUNCATED},
        {"long_header_cut", {0x07, 0x10, 0, 0, 0, 0x06, 0, 0}, TRUNCATED},
        {"block_shorter_than_stated", six, TRUNCATED, -1, 12},
        {"stated_size_beyond_input_long",
         make_block(true, {0, 0, 0, 0x80, 'a', 'b', 'c', 'd', 'e'}, 5, true), TRUNCATED, -1, 13},
        {"capacity_one_short", six, TOO_SMALL, 5},
        {"capacity_zero", six, TOO_SMALL, 0},
        {"capacity_exact", six, 6, 6},
        {"capacity_larger", six, 6, 100},
        {"bytes_after_block_not_read",
         bytes{0x05, 0x0d, 0x06, 0x00, 0x00, 0x00, 0x80, 'a', 'b', 'a', 'b', 'a', 'b', 0xFF, 0xFF},
         6},
        {"compressed_size_below_header", {0x05, 0x02, 0x06, 0, 0, 0, 0x80, 'a'}, CORRUPT},
        {"compressed_size_below_long_header", {0x07, 0x08, 0, 0, 0, 0x06, 0, 0, 0}, CORRUPT},
        {"decompressed_size_zero", {0x05, 0x03, 0x00}, CORRUPT},
        {"stored_decompressed_size_zero", {0x04, 0x03, 0x00}, CORRUPT},

        // Stored blocks.
        {"stored_short_payload", {0x04, 0x05, 0x04, 'a', 'b'}, CORRUPT},
        {"stored_long_payload", {0x04, 0x07, 0x02, 'a', 'b', 'c', 'd'}, CORRUPT},
        {"stored_exact", {0x04, 0x07, 0x04, 'a', 'b', 'c', 'd'}, 4},
        {"stored_long_header", make_block(false, text("hello"), 5, true), 5},

        // Blocks of 1 to 4 bytes, read without their control word.
        {"tiny_exact_nine", {0x05, 0x0c, 0x01, 0, 0, 0, 0x80, 0x78, 0, 0, 0, 0}, 1},
        {"tiny_payload_eight", {0x05, 0x0b, 0x01, 0, 0, 0, 0x80, 0x78, 0, 0, 0}, CORRUPT},
        {"tiny_payload_ten", {0x05, 0x0d, 0x01, 0, 0, 0, 0x80, 0x78, 0, 0, 0, 0, 0}, CORRUPT},

        // Control words.
        {"control_without_bit_31", with_byte(six, 6, 0x00), CORRUPT},
        {"control_claims_more_tokens",
         {0x05, 0x0b, 0x14, 0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c', 'd'},
         CORRUPT},
        {"control_all_tokens_of_zeros",
         {0x05, 0x0f, 0x14, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0},
         CORRUPT},

        // The payload against the decompressed size.
        {"payload_ends_mid_token", cut_in_token, CORRUPT},
        {"payload_longer_than_items", longer_payload, CORRUPT},
        {"items_fewer_than_stated", with_byte(six, 2, 0x07), CORRUPT},
        {"items_more_than_stated", with_byte(six, 2, 0x05), CORRUPT},
        {"payload_only_control_word", {0x05, 0x07, 0x06, 0, 0, 0, 0x80}, CORRUPT},

        // Slots.
        {"match_on_empty_slot",
         token_after_eight({static_cast<std::uint8_t>(slot_of("xyz") << 4 | 3),
                            static_cast<std::uint8_t>(slot_of("xyz") >> 4)},
                           17),
         CORRUPT},
        {"match_on_slot_1_back", slot_back(1), CORRUPT},
        {"match_on_slot_2_back", slot_back(2), CORRUPT},
        {"match_on_slot_3_back", slot_back(3), CORRUPT},
        {"match_on_slot_4_back", slot_back(4), 22},
        {"match_on_position_0_to_3_slot",
         token_after_eight({static_cast<std::uint8_t>(slot_of("abc") << 4 | 3),
                            static_cast<std::uint8_t>(slot_of("abc") >> 4)},
                           17),
         CORRUPT},

        // Token lengths: the last 6 bytes are literals, so a token ends by N - 6. A 32-bit
        // length that wraps around the 32-bit position must not pass for a short one.
        {"match_ends_6_before_end", eight_then_match(6, 20), 20},
        {"match_ends_5_before_end", eight_then_match(7, 20, "uvwxy"), CORRUPT},
        {"match_far_past_end", eight_then_match(200, 20), CORRUPT},
        {"match_8_bit_ends_6_before_end", eight_then_match(40, 54), 54},
        {"match_8_bit_ends_5_before_end", eight_then_match(41, 54, "uvwxy"), CORRUPT},
        {"match_8_bit_far_past_end", eight_then_match(254, 54), CORRUPT},
        {"match_after_group_ends_6_before_end", group_then_match(20, 57), 57},
        {"match_after_group_ends_5_before_end", group_then_match(21, 57, "uvwxy"), CORRUPT},
        {"match_32_bit_exact", eight_then_match(300, 314, "uvwxyz", true), 314},
        {"match_32_bit_length_zero", eight_then_match(0, 14, "uvwxyz", true), CORRUPT},
        {"match_32_bit_length_wraps", eight_then_match(0xFFFFFFFFu, 20, "uvwxyz", true), CORRUPT},
        {"match_32_bit_length_wraps_to_fit", eight_then_match(0xFFFFFFFCu, 20, "uvwxyz", true),
         CORRUPT},
        {"run_ends_6_before_end", eight_then_run(6, 20), 20},
        {"run_ends_5_before_end", eight_then_run(7, 20, "uvwxy"), CORRUPT},
        {"run_far_past_end", eight_then_run(2000, 20), CORRUPT},
        {"run_32_bit_exact", eight_then_run(3000, 3014, "uvwxyz", true), 3014},
        {"run_32_bit_length_zero", eight_then_run(0, 14, "uvwxyz", true), CORRUPT},
        {"run_32_bit_length_wraps", eight_then_run(0xFFFFFFFFu, 20, "uvwxyz", true), CORRUPT},
        {"run_32_bit_length_wraps_to_fit", eight_then_run(0xFFFFFFF8u, 20, "uvwxyz", true),
         CORRUPT},
        {"run_at_the_first_byte_past_end",
         [] {
             payload_builder p;
             p.run('=', 16).literals("uvwxyz");
             return make_block(p, 21);
         }(),
         CORRUPT},
    };
}

class DamagedBlock : public ::testing::TestWithParam<damaged_case> {
protected:
    static inline guarded_decoder decoder{1 << 16, 1 << 16};
};

TEST_P(DamagedBlock, GivesItsErrorOrDecodesAsTheTrustingDecoder) {
    const damaged_case& c = GetParam();
    const std::size_t block_size =
        c.block_size < 0 ? c.block.size() : static_cast<std::size_t>(c.block_size);
    std::size_t capacity = static_cast<std::size_t>(c.capacity);
    if (c.capacity < 0) {
        const bool whole_header =
            !c.block.empty() && c.block.size() >= block_header_size_of(c.block.data());
        capacity = whole_header ? block_decompressed_size(c.block.data()) : 0;
    }
    const std::int64_t result = decoder.checked(c.block.data(), block_size, capacity);
    ASSERT_EQ(result, c.expected);
    if (result >= 0) {
        EXPECT_EQ(decoder.output(static_cast<std::size_t>(result)),
                  decoder.trusting(c.block.data()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedBlock, ::testing::ValuesIn(damaged_cases()),
                         [](const auto& info) { return info.param.name; });

// A slot filled by an earlier block must read as empty: the checked decoder clears its table.
TEST(CheckedDecoder, IgnoresSlotsLeftByAnEarlierBlock) {
    guarded_decoder decoder(1 << 12, 1 << 12);
    payload_builder fills;
    fills.literals("xyzwvuts0123456789");
    const bytes earlier = make_block(fills, 18);
    ASSERT_EQ(decoder.checked(earlier, 18), 18);

    payload_builder names;  // names the slot of "xyz" that only the earlier block filled
    names.literals("abcdefgh").match(slot_of("xyz"), 3).literals("uvwxyz");
    EXPECT_EQ(decoder.checked(make_block(names, 17), 17), CORRUPT);
}

// The worked 62-byte block holds a long match and a run; it decodes exactly.
TEST(CheckedDecoder, DecodesTheBlockWithAMatchAndARun) {
    guarded_decoder decoder(1 << 12, 1 << 12);
    const auto samples = sample_data();
    for (const auto& s : samples) {
        if (s.name != "overlapping_match_and_run") continue;
        bytes block(compress_bound(static_cast<std::uint32_t>(s.data.size())));
        std::vector<std::uint8_t> scratch(COMPRESS_SCRATCH_SIZE);
        block.resize(compress_block(s.data.data(), block.data(),
                                    static_cast<std::uint32_t>(s.data.size()), scratch.data()));
        ASSERT_EQ(block.size(), 35u);
        ASSERT_EQ(decoder.checked(block, s.data.size()), static_cast<std::int64_t>(s.data.size()));
        EXPECT_EQ(decoder.output(s.data.size()), s.data);
    }
}

// What a block decodes to, or whether it is accepted at all, depends on the block alone, not on
// what the destination held before. A run shorter than 3 bytes is where this can slip: the
// position before it is entered under the bytes that follow, not yet decoded.
TEST(CheckedDecoder, ResultDoesNotDependOnThePriorDestination) {
    payload_builder p;  // position 7 is entered once the run of one 'Z' is written
    p.literals("abcdefgh")
        .run('Z', 1)
        .literals("0123456789")
        .match(slot_of(std::string_view("hZ\xEE", 3)), 4)
        .literals("uvwxyz");
    const bytes block = make_block(p, 8 + 1 + 10 + 4 + 6);
    const std::uint32_t n = block_decompressed_size(block.data());
    std::vector<std::int64_t> results;
    std::vector<bytes> outputs;
    for (const std::uint8_t prior : {std::uint8_t{0x00}, std::uint8_t{0xEE}, std::uint8_t{'0'}}) {
        bytes out(n, prior);
        std::vector<std::uint8_t> scratch(DECOMPRESS_SCRATCH_SIZE);
        results.push_back(
            decompress_block_checked(block.data(), block.size(), out.data(), n, scratch.data()));
        outputs.push_back(out);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    if (results[0] >= 0) {
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_EQ(outputs[0], outputs[2]);
    }
}

}  // namespace
}  // namespace slotpack::test
