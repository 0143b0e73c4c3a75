// The check of the format's rules against writers broken on purpose: each case is the block
// that a writer with one fault would make, built item by item, and the check must name the
// rule it breaks. Some of these blocks decode to the right data through both decoders, which
// accept more than the format promises: only the check tells them from valid blocks.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "block_builder.h"
#include "block_rules.h"
#include "data.h"
#include "slots.h"

namespace slotpack::test {
namespace {

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

std::string fault_of(const bytes& block, const bytes& data) {
    return block_rule_fault(block.data(), block.size(), data.data(), data.size());
}

// Whether the checked decoder takes the block and gives exactly the data.
bool decodes_to(const bytes& block, const bytes& data) {
    bytes scratch(DECOMPRESS_SCRATCH_SIZE), out(data.size());
    return decompress_block_checked(block.data(), block.size(), out.data(), out.size(),
                                    scratch.data()) == static_cast<std::int64_t>(data.size()) &&
           out == data;
}

struct broken_writer {
    const char* name;
    bytes data;
    std::function<bytes()> block;
    const char* fault;         // what the check must say, at the start of its message
    bool decoders_accept;      // whether the checked decoder still gives the data
};

void PrintTo(const broken_writer& w, std::ostream* os) { *os << w.name; }

// "0123" "abcX" "qrst" "abcX" "9876543": the match at 12 names the slot of "abc", whose newest
// entered position is 4.
const bytes four_back = text("0123abcXqrstabcX9876543");

std::vector<broken_writer> broken_writers() {
    const std::uint32_t abc = slot_of("abc");
    return {
        {"valid: a match of 4 on the newest position", four_back,
         [=] {
             return make_block(payload_builder().literals("0123abcXqrst").match(abc, 4).literals(
                                   "9876543"),
                               23);
         },
         "", true},
        {"a run that is not a multiple of 4", text("0123456789ZZZZZabcdefghij"),
         [] {
             return make_block(
                 payload_builder().literals("0123456789").run('Z', 5).literals("abcdefghij"), 25);
         },
         "run not a multiple of 4", true},
        {"a match that ends one byte into the last 7", text("0123abcdefghabcdefghxyz123"),
         [=] {
             return make_block(
                 payload_builder().literals("0123abcdefgh").match(abc, 8).literals("xyz123"), 26);
         },
         "match ends after position N - 8", true},
        {"a run that ends in the last 6 bytes", text("0123456789ZZZZab"),
         [] { return make_block(payload_builder().literals("0123456789").run('Z', 4).literals("ab"), 16); },
         "run ends after position N - 7", false},
        {"a token at position 0", text("ZZZZ0123456789"),
         [] { return make_block(payload_builder().run('Z', 4).literals("0123456789"), 14); },
         "token at position 0 to 3", true},
        {"a match on a slot whose newest position a reader may hold back",
         // "aba" is entered at 4 and at 11; the match at 13 names its slot, newest 2 bytes back.
         // A reader that has not entered 11 yet finds 4 and copies the right bytes.
         text("0123abaxyzwababa9876543"),
         [] {
             return make_block(payload_builder().literals("0123abaxyzwab").match(slot_of("aba"), 3)
                                   .literals("9876543"),
                               23);
         },
         "match on a slot whose newest position is under 4 bytes back", true},
        {"a writer that forgets to enter a literal's position",
         // It did not enter "abcY" at 8, so it copies "abcX" from 4; the slot holds 8.
         text("0123abcXabcYabcX9876543"),
         [=] {
             return make_block(payload_builder().literals("0123abcXabcY").match(abc, 4).literals(
                                   "9876543"),
                               23);
         },
         "match differs from the data", false},
        {"a match of 4 in the 8-bit form", four_back,
         [=] {
             return make_block(payload_builder()
                                   .literals("0123abcXqrst")
                                   .token({static_cast<std::uint8_t>(abc << 4),
                                           static_cast<std::uint8_t>(abc >> 4), 4})
                                   .literals("9876543"),
                               23);
         },
         "8-bit match shorter than 15", true},
        {"a run of 8 in the 32-bit form", text("0123456789ZZZZZZZZabcdefghij"),
         [] {
             return make_block(
                 payload_builder().literals("0123456789").run32('Z', 8).literals("abcdefghij"), 28);
         },
         "32-bit run shorter than 2048", true},
        {"a control word without bit 31", four_back,
         [=] {
             bytes b = make_block(
                 payload_builder().literals("0123abcXqrst").match(abc, 4).literals("9876543"), 23);
             b[3 + 3] &= 0x7F;
             return b;
         },
         "control word without bit 31", false},
        {"a flag set after the last item", four_back,
         [=] {
             bytes b = make_block(
                 payload_builder().literals("0123abcXqrst").match(abc, 4).literals("9876543"), 23);
             b[3 + 2] |= 0x40;  // item 23 of 20
             return b;
         },
         "flag set after the last item", true},
        {"a byte after the last item", four_back,
         [=] {
             payload_builder p;
             p.literals("0123abcXqrst").match(abc, 4).literals("9876543");
             bytes payload = p.payload();
             payload.push_back(0);
             return make_block(true, payload, 23);
         },
         "bytes after the last item", false},
        {"upper flag bits set", four_back,
         [=] {
             bytes b = make_block(
                 payload_builder().literals("0123abcXqrst").match(abc, 4).literals("9876543"), 23);
             b[0] |= 0x10;
             return b;
         },
         "flags other than 0x04 to 0x07", true},
        {"a long header for 23 bytes", four_back,
         [=] {
             return make_block(
                 payload_builder().literals("0123abcXqrst").match(abc, 4).literals("9876543"), 23,
                 true);
         },
         "header size does not fit the data size", true},
        {"a stored block one byte short", four_back,
         [] {
             return make_block(false, bytes(four_back.begin(), four_back.end() - 1), 23);
         },
         "stored payload is not the data's size", false},
        {"a 3-byte block without its unwritten tail", text("xyz"),
         [] { return make_block(true, bytes{0, 0, 0, 0x80, 'x', 'y', 'z'}, 3); },
         "payload of 1 to 4 bytes is not 9 bytes", false},
    };
}

class BrokenWriter : public ::testing::TestWithParam<broken_writer> {};

TEST_P(BrokenWriter, CheckNamesTheRule) {
    const broken_writer& w = GetParam();
    const bytes block = w.block();
    const std::string fault = fault_of(block, w.data);
    if (std::string_view(w.fault).empty()) {
        EXPECT_EQ(fault, "");
    } else {
        EXPECT_EQ(fault.substr(0, std::string_view(w.fault).size()), w.fault) << fault;
    }
    EXPECT_EQ(decodes_to(block, w.data), w.decoders_accept);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenWriter, ::testing::ValuesIn(broken_writers()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BlockRules, EveryByteOfAGreedyBlockMatters) {
    // Changing any one byte of a valid block, or decoding it as other data, breaks a rule (or
    // leaves a block that decodes to the other data).
    const bytes data = varied(3000, 5);
    bytes scratch(COMPRESS_SCRATCH_SIZE), block(compress_bound(3000));
    block.resize(compress_block(data.data(), block.data(), 3000, scratch.data()));
    ASSERT_EQ(fault_of(block, data), "");
    for (std::size_t i = 0; i < block.size(); ++i) {
        bytes damaged = block;
        damaged[i] ^= 0x01;
        if (fault_of(damaged, data).empty()) {
            EXPECT_TRUE(decodes_to(damaged, data)) << "byte " << i;
        }
    }
    bytes other = data;
    other[2000] ^= 0x40;
    EXPECT_NE(fault_of(block, other), "");
}

}  // namespace
}  // namespace slotpack::test
