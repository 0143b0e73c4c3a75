// The give-up rule: data without repetition becomes all literals, and compress_core gives up
// (the block comes out stored) at exactly these sizes, judged at each full group.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "data.h"

namespace slotpack::test {
namespace {

// Compresses data without repetition at many sizes and compares each block with a prediction.
// gives_up holds the expected outcome by size, and literal_block builds the bytes expected when
// the compressor does not give up. The ranges include both ends, and the gaps between them are
// sizes that stay compressed: 104 gives up, 105 to 133 do not, and 350 is the last that does not.
bool gives_up(std::uint32_t n) {
    const std::uint32_t ranges[][2] = {{103, 104}, {134, 139}, {165, 174}, {196, 209},
                                       {227, 244}, {258, 279}, {289, 314}, {320, 349}};
    for (const auto& r : ranges)
        if (n >= r[0] && n <= r[1]) return true;
    return n >= 351;
}

// The block of all-literal data: a control word 00 00 00 80 before every 31 bytes.
bytes literal_block(const bytes& data, std::size_t written) {
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes payload;
    for (std::size_t i = 0; i < n; ++i) {
        // A control word goes in at i = 0, 31, 62 and so on, so 32 bytes of data take two and make
        // a 40-byte payload.
        if (i % 31 == 0) payload.insert(payload.end(), {0x00, 0x00, 0x00, 0x80});
        payload.push_back(data[i]);
    }
    const auto size = static_cast<std::uint32_t>(written);
    bytes block;
    if (n <= 215) {
        // Both fields fit in one byte: the largest size, at n = 215, is 3 + 215 + 28 = 246.
        block = {0x05, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(n)};
    } else {
        // The size and n follow as four bytes each, lowest byte first: at n = 216 the size 253 is
        // written FD 00 00 00.
        block = {0x07};
        for (const std::uint32_t field : {size, n})
            for (int shift = 0; shift < 32; shift += 8)
                block.push_back(static_cast<std::uint8_t>(field >> shift));
    }
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

TEST(GiveUp, DataWithoutRepetitionGivesUpAtExactlyTheseSizes) {
    const bytes all = fresh(1000);
    bytes scratch(COMPRESS_SCRATCH_SIZE);
    bytes block(compress_bound(1000));
    for (std::uint32_t n = 1; n <= 400; ++n) {
        SCOPED_TRACE(n);
        // Each size takes a prefix of the same data. The scratch area and the block are not
        // cleared between sizes, so the expected results must hold whatever earlier calls left
        // there.
        const bytes data(all.begin(), all.begin() + n);
        const std::uint32_t size = compress_block(data.data(), block.data(), n, scratch.data());
        const std::size_t header = block_header_size(n);
        if (gives_up(n)) {
            ASSERT_EQ(size, header + n);
            EXPECT_EQ(block[0], n <= 215 ? 0x04 : 0x06);
            EXPECT_EQ(block_decompressed_size(block.data()), n);
            EXPECT_EQ(block_compressed_size(block.data()), size);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin() + header));
        } else {
            const std::size_t payload = n + 4 * ((n + 30) / 31);
            // (n + 30) / 31 rounds up to the number of control words. A payload has at least 9
            // bytes: n = 1 needs only 5, but its block is 3 + 9 = 12 bytes.
            ASSERT_EQ(size, header + std::max<std::size_t>(payload, 9));
            ASSERT_GT(size - header, n);
            const bytes expected = literal_block(data, size);
            // Below 5 bytes of data, expected is shorter than the block, and the bytes that fill
            // the payload up to 9 are not compared.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
        }
    }
}

TEST(GiveUp, NamedSizes) {
    // block_size includes the header: 63 bytes take three control words, so 3 + 63 + 12 = 78.
    struct sized {
        std::uint32_t n;
        std::uint8_t flags;
        std::uint32_t block_size;
    };
    const sized cases[] = {
        {31, 0x05, 3 + 35},   {32, 0x05, 3 + 40},        {62, 0x05, 3 + 70},
        {63, 0x05, 3 + 75},   {105, 0x05, 3 + 105 + 16},  // exactly 105 bytes out at the test: not
                                                          // given up
        {215, 0x05, 246},      // longer than the 218-byte stored block, still compressed
        {216, 0x07, 9 + 244},  // the first long header
        {350, 0x07, 9 + 398}, {1000, 0x06, 1009},
    };
    bytes scratch(COMPRESS_SCRATCH_SIZE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const bytes data = fresh(c.n, 7);
        bytes block(compress_bound(c.n));
        ASSERT_EQ(compress_block(data.data(), block.data(), c.n, scratch.data()), c.block_size);
        EXPECT_EQ(block[0], c.flags);
        EXPECT_EQ(block_compressed_size(block.data()), c.block_size);
        EXPECT_EQ(block_decompressed_size(block.data()), c.n);
    }
}

}  // namespace
}  // namespace slotpack::test
