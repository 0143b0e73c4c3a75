// Golden blocks: the compressed bytes are fixed to the bit, so each case names its input and the
// whole block that compress_block must give for it.
#include <slotpack/block.h>
#include <slotpack/slotpack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "data.h"
#include "files.h"
#include "guard_pages.h"

namespace slotpack::test {
namespace {

bytes hex(std::string_view text) {
    bytes out;
    unsigned value = 0, digits = 0;
    for (const char c : text) {
        if (c == ' ' || c == '|') continue;
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = digits = 0;
        }
    }
    return out;
}

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }
bytes repeat(std::string_view s, std::size_t times) {
    bytes out;
    for (std::size_t i = 0; i < times; ++i)
        for (const char c : s) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}
bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct golden {
    const char* name;
    bytes input;
    bytes block;  // for data of 1 to 4 bytes: only the bytes that are written
};

void PrintTo(const golden& g, std::ostream* os) { *os << g.name; }

std::vector<golden> golden_blocks() {
    const bytes digits = text("0123456789");
    const bytes letters = text("ABCDEFGHIJ");
    return {
        {"one_byte", hex("78"), hex("05 0c 01 | 00 00 00 80 | 78")},
        {"two_bytes", hex("61 62"), hex("05 0c 02 | 00 00 00 80 | 61 62")},
        {"three_bytes", hex("00 00 00"), hex("05 0c 03 | 00 00 00 80 | 00 00 00")},
        {"four_equal_bytes", hex("61 61 61 61"), hex("05 0c 04 | 00 00 00 80 | 61 61 61 61")},
        {"period_two", hex("61 62 61 62 61 62"), hex("05 0d 06 00 00 00 80 61 62 61 62 61 62")},
        {"short_matches_of_three", text("abc0abc1abc2abc3abc4abc5"),
         hex("05 1d 18 | 00 05 00 80 | 61 62 63 30 61 62 63 31 | 73 45 32 73 45 33 |"
             "61 62 63 34 61 62 63 35")},
        {"short_match_and_runs",
         cat({repeat("The cat sat; the cat sat; ", 1), repeat("=", 22), text(" end.")}),
         cat({hex("05 27 35 | 00 00 0e 80"), text("The cat sat; the "),
              hex("59 62 | 0f 01 3d | 4f 00 3d | 3d 3d 20 65 6e 64 2e")})},
        {"overlapping_long_match_and_run", cat({repeat("abcdefgh", 4), repeat("Z", 20), digits}),
         hex("05 23 3e | 00 30 00 80 | 61 62 63 64 65 66 67 68 61 62 63 64 | 30 01 14 |"
             "4f 01 5a | 30 31 32 33 34 35 36 37 38 39")},
        {"run_of_2044", cat({digits, repeat("\x7f", 2044), letters}),
         cat({hex("07 24 00 00 00 10 08 00 00 | 00 04 00 80"), digits, hex("cf 7f 7f"), letters})},
        {"run_of_2047", cat({digits, repeat("\x7f", 2047), letters}),
         cat({hex("07 27 00 00 00 13 08 00 00 | 00 04 00 80"), digits, hex("cf 7f 7f"),
              hex("7f 7f 7f"), letters})},
        {"run_of_2048", cat({digits, repeat("\x7f", 2048), letters}),
         cat({hex("07 28 00 00 00 14 08 00 00 | 00 04 00 80"), digits, hex("0f 00 7f 00 08 00 00"),
              letters})},
    };
}

class GoldenBlock : public ::testing::TestWithParam<golden> {};

TEST_P(GoldenBlock, CompressesToTheseBytes) {
    const golden& g = GetParam();
    const auto n = static_cast<std::uint32_t>(g.input.size());
    bytes scratch(COMPRESS_SCRATCH_SIZE);
    // Data of 1 to 4 bytes gives a 12-byte block of which the writer leaves the last bytes
    // alone; two different prior fills show that they are not written.
    for (const std::uint8_t fill : {0xEE, 0x11}) {
        bytes block(compress_bound(n) + 16, fill);
        const std::uint32_t size = compress_block(g.input.data(), block.data(), n, scratch.data());
        const std::size_t expected_size = n <= 4 ? 12 : g.block.size();
        ASSERT_EQ(size, expected_size);
        EXPECT_EQ(bytes(block.begin(), block.begin() + g.block.size()), g.block);
        for (std::size_t i = g.block.size(); i < block.size(); ++i)
            ASSERT_EQ(block[i], fill) << "byte " << i << " written";
    }
}

TEST_P(GoldenBlock, DecodesBack) {
    const golden& g = GetParam();
    const std::uint32_t n = static_cast<std::uint32_t>(g.input.size());
    bytes block = g.block;
    block.resize(n <= 4 ? 12 : block.size(), 0xEE);
    EXPECT_EQ(block_compressed_size(block.data()), block.size());
    EXPECT_EQ(block_decompressed_size(block.data()), n);

    bytes scratch(DECOMPRESS_SCRATCH_SIZE, 0x5A);
    bytes out(n + 8, 0xC3);
    EXPECT_EQ(decompress_block(block.data(), out.data(), scratch.data()), n);
    EXPECT_EQ(bytes(out.begin(), out.begin() + n), g.input);
    EXPECT_EQ(bytes(out.begin() + n, out.end()), bytes(8, 0xC3));

    bytes checked(n, 0);
    EXPECT_EQ(
        decompress_block_checked(block.data(), block.size(), checked.data(), n, scratch.data()), n);
    EXPECT_EQ(checked, g.input);
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenBlock, ::testing::ValuesIn(golden_blocks()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockHeader, SizesComeFromTheHeaderAlone) {
    struct header_case {
        bytes header;
        std::uint32_t compressed, decompressed;
    };
    const header_case cases[] = {
        {hex("07 41 00 00 00 90 01 00 00"), 65, 400},
        {hex("06 ff ff ff ff 01 02 03 04"), 0xFFFFFFFF, 0x04030201},
        {hex("05 0c 01"), 12, 1},
        {hex("04 f6 d7"), 246, 215},
        {hex("f9 01 02"), 1, 2},  // only bit 1 chooses the header; other bits are not looked at
        {hex("fe 09 00 00 00 00 00 00 00"), 9, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(block_header_size_of(c.header.data()), c.header.size());
        EXPECT_EQ(slotpack_block_header_size_of(c.header.data()), c.header.size());
        EXPECT_EQ(block_compressed_size(c.header.data()), c.compressed);
        EXPECT_EQ(block_decompressed_size(c.header.data()), c.decompressed);
    }
}

// A reader fetches the first byte, learns the header size, then fetches the rest: the first
// byte must be all that is read, whatever it holds, and C and C++ must agree.
TEST(BlockHeader, HeaderSizeFromTheFirstByteAlone) {
    const guarded_region region(1);
    std::uint8_t* first = region.tail(1);
    for (unsigned value = 0; value < 256; ++value) {
        first[0] = static_cast<std::uint8_t>(value);
        const std::size_t size = block_header_size_of(first);
        EXPECT_EQ(size, value & BLOCK_LONG_HEADER ? 9u : 3u) << value;
        EXPECT_EQ(slotpack_block_header_size_of(first), size) << value;
    }
    for (const golden& g : golden_blocks()) {
        EXPECT_EQ(block_header_size_of(g.block.data()),
                  block_header_size(static_cast<std::uint32_t>(g.input.size())))
            << g.name;
    }
}

// Every block of the corpus, each file whole and in 64 KiB pieces, pinned by one digest of the
// blocks (FNV-1a, 64 bits). The compressor takes different paths through token-heavy and
// literal-heavy stretches, groups and the last positions of the main phase; all must give the
// bytes that the rules give, which a round trip alone would not show.
TEST(GoldenCorpus, EveryBlockKeepsItsBytes) {
    std::uint64_t digest = 0xcbf29ce484222325u;
    bytes scratch(COMPRESS_SCRATCH_SIZE);
    for (const auto& file : corpus_files()) {
        const bytes data = read_file(file);
        for (const std::size_t piece : {data.size(), std::size_t{65536}}) {
            for (std::size_t at = 0; at < data.size(); at += piece) {
                const auto n = static_cast<std::uint32_t>(std::min(piece, data.size() - at));
                bytes block(compress_bound(n));
                const std::uint32_t size =
                    compress_block(data.data() + at, block.data(), n, scratch.data());
                for (std::uint32_t i = 0; i < size; ++i) {
                    digest = (digest ^ block[i]) * 0x100000001b3u;
                }
            }
        }
    }
    EXPECT_EQ(digest, 0x5d9395d1a5feb428u);
}

}  // namespace
}  // namespace slotpack::test
