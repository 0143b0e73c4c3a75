// Inside the decoder: the small-block path, which positions it enters, and the slot table that
// it leaves, which must be the compressor's own table rebuilt.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "compress_core.h"
#include "data.h"
#include "decompress_core.h"
#include "format.h"

#if defined(__SANITIZE_ADDRESS__)
// A pointer subtracted from one into another buffer, or from null, is reported (the check is
// compiled into this file alone).
extern "C" const char* __asan_default_options() { return "detect_invalid_pointer_pairs=2"; }
#endif

namespace slotpack::test {
namespace {

constexpr std::uint32_t UNTOUCHED = 0xCDCDCDCDu;

struct position_table {
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(4096, UNTOUCHED);
};

std::int64_t decode(const bytes& payload, bytes& out, std::uint32_t n, position_table& table) {
    return decompress_core<false>(payload.data(), payload.data() + payload.size(), out.data(), n,
                                  reinterpret_cast<std::uint8_t*>(table.slots.data()));
}

TEST(DecompressCore, EmptyDataWritesNothing) {
    const bytes payload = {0x00, 0x00, 0x00, 0x80, 1, 2, 3, 4, 5};
    bytes out(8, 0xEE);
    position_table table;
    EXPECT_EQ(decode(payload, out, 0, table), 0);
    EXPECT_EQ(out, bytes(8, 0xEE));
    EXPECT_EQ(table.slots, position_table().slots);
}

TEST(DecompressCore, SmallBlockTakesTheBytesAfterTheControlWord) {
    // The control word is not looked at: here it claims a token.
    const bytes payload = {0xff, 0xff, 0xff, 0xff, 0x61, 0x62, 0x63, 0x99, 0x99};
    bytes out(8, 0xEE);
    position_table table;
    EXPECT_EQ(decode(payload, out, 3, table), 3);
    EXPECT_EQ(out, (bytes{0x61, 0x62, 0x63, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(table.slots, position_table().slots);
}

TEST(DecompressCore, FiveLiteralsEnterNothing) {
    const bytes payload = {0x00, 0x00, 0x00, 0x80, 0x31, 0x32, 0x33, 0x34, 0x35};
    bytes out(12, 0xEE);
    position_table table;
    EXPECT_EQ(decode(payload, out, 5, table), 5);
    EXPECT_EQ(out, (bytes{0x31, 0x32, 0x33, 0x34, 0x35, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(table.slots, position_table().slots);
}

TEST(DecompressCore, EightLiteralsEnterOnlyPosition4) {
    const bytes payload = {0x00, 0x00, 0x00, 0x80, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
    bytes out(8, 0xEE);
    position_table table;
    EXPECT_EQ(decode(payload, out, 8, table), 8);
    EXPECT_EQ(out, (bytes{0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}));
    position_table expected;
    expected.slots[slot_of(0x35, 0x36, 0x37)] = 4;
    EXPECT_EQ(table.slots, expected.slots);
}

TEST(DecompressBlock, ReturnsTheSizeFromTheHeaderWhateverTheDecoderFinds) {
    // A payload made by hand whose run overshoots the stated 20 bytes: the decoder reports the
    // mismatch with 0, but decompress_block answers from the header. The destination is large
    // enough for the overshoot.
    const bytes block = {0x05, 0x20, 0x14, 0x01, 0x00, 0x00, 0x80, 0x4f, 0x06, 0x41,
                         0x61, 0x62, 0x63, 0x64, 0,    0,    0,    0,    0,    0};
    bytes out(256, 0xEE);
    position_table table;
    const bytes payload(block.begin() + 3, block.end());
    EXPECT_EQ(decode(payload, out, 20, table), 0);
    alignas(8) std::uint8_t scratch[DECOMPRESS_SCRATCH_SIZE];
    EXPECT_EQ(decompress_block(block.data(), out.data(), scratch), 20u);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 100), bytes(100, 0x41));
}

TEST(CompressCore, EmptyDataIsOneControlWord) {
    // compress_block never passes 0 bytes on; called so, the compressor still writes a whole
    // (empty) group and reports the smallest payload.
    std::vector<std::uint32_t> table(MATCH_TABLE_WORDS, 0);
    bytes out(16, 0xEE);
    const std::uint8_t source = 0x78;
    EXPECT_EQ(compress_core(&source, out.data(), 0, reinterpret_cast<std::uint8_t*>(table.data())),
              9u);
    EXPECT_EQ(out, (bytes{0x00, 0x00, 0x00, 0x80, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                          0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(CopyForward, RepeatsOverlappingBytesAndStaysNearTheCount) {
    for (std::size_t distance = 4; distance <= 9; ++distance) {
        for (std::size_t count = 1; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << ", count " << count);
            bytes buffer = random_bytes(distance + count + 16, distance * 100 + count);
            bytes expected = buffer;
            for (std::size_t i = 0; i < count; ++i) expected[distance + i] = expected[i];
            copy_forward(buffer.data() + distance, buffer.data(), count);
            EXPECT_TRUE(
                std::equal(buffer.begin(), buffer.begin() + distance + count, expected.begin()));
            // Up to 3 bytes after the count may be written (the format leaves room), no more.
            const std::size_t room = std::max<std::size_t>(count, 4) + 3;
            EXPECT_TRUE(std::equal(buffer.begin() + distance + room, buffer.end(),
                                   expected.begin() + distance + room));
        }
    }
}

// What compress_block leaves in its scratch area's match_table (word and position of every
// entered position) and what decompress_block leaves in position_table must agree slot by slot:
// that is what makes the slot that a match names the right one.
class TableRebuilt : public ::testing::TestWithParam<int> {};

bytes table_data(int which) {
    switch (which) {
        case 0:
            return text_like(20000, 5);
        case 1: {
            bytes d = random_bytes(1500, 6);
            d.resize(3000, 0);
            const bytes again(d.begin() + 100, d.begin() + 900);
            d.insert(d.end(), again.begin(), again.end());
            return d;
        }
        case 2: {
            bytes d = text_like(3000, 7);
            for (int i = 0; i < 40; ++i) d.insert(d.end(), 5 + i * 7, static_cast<std::uint8_t>(i));
            const bytes t = text_like(3000, 8);
            d.insert(d.end(), t.begin(), t.end());
            return d;
        }
        case 3:
            return fresh(150, 9);
        default:
            return bytes{0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63,
                         0x64, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a};
    }
}

TEST_P(TableRebuilt, SlotBySlot) {
    const bytes data = table_data(GetParam());
    const auto n = static_cast<std::uint32_t>(data.size());
    alignas(8) static std::uint8_t cscratch[COMPRESS_SCRATCH_SIZE];
    alignas(8) static std::uint8_t dscratch[DECOMPRESS_SCRATCH_SIZE];
    std::memset(dscratch, 0xCD, sizeof dscratch);

    bytes block(compress_bound(n));
    compress_block(data.data(), block.data(), n, cscratch);
    ASSERT_EQ(block[0] & BLOCK_COMPRESSED, BLOCK_COMPRESSED);
    bytes out(n);
    decompress_block(block.data(), out.data(), dscratch);
    ASSERT_EQ(out, data);

    // Aligned addresses: the tables start 16 bytes in.
    const std::uint8_t* match_table = cscratch + 16;
    const std::uint8_t* positions = dscratch + 16;
    std::size_t entered = 0;
    for (std::uint32_t slot = 0; slot < 4096; ++slot) {
        SCOPED_TRACE(slot);
        std::uint32_t word, position, decoded;
        std::memcpy(&word, match_table + 8 * slot, 4);
        std::memcpy(&position, match_table + 8 * slot + 4, 4);
        std::memcpy(&decoded, positions + 4 * slot, 4);
        if (position == 0) {
            EXPECT_EQ(decoded, UNTOUCHED)
                << "the decoder entered a position the compressor did not";
            continue;
        }
        ++entered;
        ASSERT_GE(position, 4u);
        ASSERT_LE(position, n - 4);
        EXPECT_EQ(slot_of(data[position], data[position + 1], data[position + 2]), slot);
        EXPECT_EQ(word, fetch_word(data.data() + position));
        EXPECT_EQ(decoded, position);
    }
    EXPECT_GT(entered, 0u);
}

INSTANTIATE_TEST_SUITE_P(Data, TableRebuilt, ::testing::Range(0, 5));

// copy_match against a byte-by-byte forward copy, at every distance the wide pieces step by
// (4 to 16 and beyond) and lengths around the piece size, with one piece a turn and two, with
// room for the wide pieces and without, trusting and checked. The bytes that its pieces write past the match are not
// checked: later items overwrite them. The first 4 of them are, since the decoder may hash them
// before then: they must be copies of output, never what the destination held.
template <int Pieces>
void expect_copy_match_as_byte_by_byte() {
    for (std::ptrdiff_t distance = 4; distance <= 40; ++distance) {
        for (std::size_t count = 1; count <= 70; ++count) {
            for (const std::ptrdiff_t extra :
                 {std::ptrdiff_t{32}, std::ptrdiff_t{16}, std::ptrdiff_t{4}}) {
                SCOPED_TRACE(::testing::Message()
                             << count << " bytes from " << distance << " back, room for "
                             << extra << " more, " << Pieces << " pieces a turn");
                bytes out(static_cast<std::size_t>(distance) + count + 32, 0xEE);
                for (std::ptrdiff_t i = 0; i < distance; ++i) {
                    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
                }
                bytes expected = out;
                for (std::size_t i = 0; i < count; ++i) {
                    expected[distance + i] = expected[i];
                }
                const auto room = static_cast<std::ptrdiff_t>(count) + extra;
                // The checked copy refuses a match that leaves fewer than 6 bytes after it,
                // before it writes anything.
                bytes refused = out;
                const bool fits = extra >= 6;
                EXPECT_EQ((copy_match<Pieces, true>(refused.data() + distance, refused.data(),
                                                    count, room)),
                          fits);
                if (!fits) {
                    EXPECT_EQ(refused, out);
                }
                std::uint8_t* const at = out.data() + distance;
                EXPECT_TRUE(copy_match<Pieces>(at, out.data(), count, room));
                ASSERT_TRUE(
                    std::equal(out.begin(), out.begin() + distance + count, expected.begin()));
                if (fits) {
                    EXPECT_EQ(refused, out);
                }
                for (std::size_t i = count; i < 4; ++i) {
                    EXPECT_EQ(at[i], out[i]) << "byte " << i << " past the start";
                }
            }
        }
    }
}

TEST(CopyMatch, EveryDistanceCopiesAsByteByByte) {
    expect_copy_match_as_byte_by_byte<1>();
    expect_copy_match_as_byte_by_byte<2>();
}

}  // namespace
}  // namespace slotpack::test
