// compress_block_level: level 1 is compress_block's writer to the bit; every level, with and
// without fast decode, writes blocks that keep the format's rules (the independent check),
// decode through both decoders, stay within compress_bound, and are fixed to the bit (a
// digest per level over the corpus and generated data).
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_rules.h"
#include "corpus.h"
#include "data.h"
#include "data_kinds.h"
#include "files.h"
#include "guard_pages.h"

namespace slotpack::test {
namespace {

struct setting {
    int level;
    unsigned flags;
};

std::vector<setting> every_setting() {
    std::vector<setting> all;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level)
        for (const unsigned flags : {0u, COMPRESS_FAST_DECODE}) all.push_back({level, flags});
    return all;
}

std::string name_of(const setting& s) {
    return "level " + std::to_string(s.level) + (s.flags != 0 ? " fast decode" : "");
}

// The block of `data` at `s`, in a destination of exactly compress_bound bytes flush against a
// guard page, after the rules check and both decoders have passed it.
bytes checked_block(const bytes& data, const setting& s) {
    const auto n = static_cast<std::uint32_t>(data.size());
    static bytes cscratch(COMPRESS_SCRATCH_SIZE), dscratch(DECOMPRESS_SCRATCH_SIZE);
    const std::size_t bound = compress_bound(n);
    const guarded_region region(bound);
    std::uint8_t* destination = region.tail(bound);
    const std::uint32_t size =
        compress_block_level(data.data(), destination, n, cscratch.data(), s.level, s.flags);
    if (n == 0) {
        EXPECT_EQ(size, 0u);
        return {};
    }
    bytes block(destination, destination + size);
    const std::string fault = block_rule_fault(block.data(), block.size(), data.data(), n);
    EXPECT_EQ(fault, "") << name_of(s) << ", " << n << " bytes";

    bytes out(n + 8, 0xA5);
    EXPECT_EQ(decompress_block(block.data(), out.data(), dscratch.data()), n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << name_of(s);
    EXPECT_EQ(decompress_block_checked(block.data(), block.size(), out.data(), n,
                                       dscratch.data()),
              std::int64_t{n});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << name_of(s);
    return block;
}

// FNV-1a over the blocks, each preceded by its size.
struct digest {
    std::uint64_t value = 0xCBF29CE484222325ull;
    void add(const bytes& block) {
        const auto size = static_cast<std::uint64_t>(block.size());
        for (int i = 0; i < 8; ++i) step(static_cast<std::uint8_t>(size >> (8 * i)));
        for (const std::uint8_t b : block) step(b);
    }
    void step(std::uint8_t b) { value = (value ^ b) * 0x100000001B3ull; }
};

// For 1 to 4 data bytes a block's last 5 - size bytes are not written: the digests leave them
// out.
bytes written_part(bytes block, std::size_t size) {
    if (size >= 1 && size <= 4) block.resize(block.size() - (5 - size));
    return block;
}

TEST(Levels, LevelOneIsTheDefaultWritersBlock) {
    bytes cscratch(COMPRESS_SCRATCH_SIZE);
    std::vector<bytes> inputs;
    for (const auto& s : sample_data()) inputs.push_back(s.data);
    for (const auto& file : corpus_files()) inputs.push_back(read_file(file));
    for (const bytes& data : inputs) {
        const auto n = static_cast<std::uint32_t>(data.size());
        bytes expected(compress_bound(n), 0), got(compress_bound(n), 0);
        const std::uint32_t size = compress_block(data.data(), expected.data(), n, cscratch.data());
        // Level 0 and below count as the default.
        for (const int level : {1, 0, -5}) {
            std::fill(got.begin(), got.end(), 0);
            ASSERT_EQ(compress_block_level(data.data(), got.data(), n, cscratch.data(), level), size);
            ASSERT_EQ(got, expected) << "level " << level << ", " << n << " bytes";
        }
    }
}

TEST(Levels, AboveNineIsNineAndUnknownFlagsWriteNothing) {
    const bytes data = text_like(5000, 7);
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes cscratch(COMPRESS_SCRATCH_SIZE), nine(compress_bound(n)), above(compress_bound(n));
    const std::uint32_t size = compress_block_level(data.data(), nine.data(), n, cscratch.data(), 9);
    ASSERT_EQ(compress_block_level(data.data(), above.data(), n, cscratch.data(), 42), size);
    nine.resize(size);
    above.resize(size);
    EXPECT_EQ(above, nine);

    bytes untouched(compress_bound(n), 0x3C);
    for (const unsigned flags : {2u, 0x80000000u, 3u})
        EXPECT_EQ(compress_block_level(data.data(), untouched.data(), n, cscratch.data(), 5, flags),
                  0u);
    EXPECT_EQ(untouched, bytes(compress_bound(n), 0x3C));
    EXPECT_EQ(compress_block_level(data.data(), untouched.data(), 0, cscratch.data(), 9), 0u);
}

TEST(Levels, HigherLevelsMakeSmallerBlocksOfTheCorpus) {
    // Whole files: each step of the levels is worth its place on the corpus as a whole, and fast
    // decode costs some size at every level.
    std::vector<bytes> files;
    for (const auto& file : corpus_files()) files.push_back(read_file(file));
    std::uint64_t previous = UINT64_MAX;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
        std::uint64_t total = 0, fast = 0;
        for (const bytes& data : files) {
            total += checked_block(data, {level, 0}).size();
            fast += checked_block(data, {level, COMPRESS_FAST_DECODE}).size();
        }
        EXPECT_LT(total, previous) << "level " << level;
        EXPECT_GT(fast, total) << "level " << level;
        previous = total;
    }
}

TEST(Levels, GeneratedDataOfEveryKindAndSize) {
    for (const auto& kind : kinds()) {
        for (const std::size_t n : boundary_sizes()) {
            const bytes data = kind.make(n);
            for (const setting& s : every_setting()) {
                checked_block(data, s);
                if (HasFailure()) FAIL() << kind.name << ", " << n << " bytes, " << name_of(s);
            }
        }
    }
}

TEST(Levels, ScratchContentsAndAddressDoNotMatter) {
    const bytes data = varied(70000, 11);
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes area(COMPRESS_SCRATCH_SIZE + 8);
    for (const setting& s : every_setting()) {
        std::fill(area.begin(), area.end(), 0);
        bytes expected(compress_bound(n));
        expected.resize(compress_block_level(data.data(), expected.data(), n, area.data(), s.level,
                                             s.flags));
        for (std::size_t shift = 1; shift < 8; ++shift) {
            random_stream fill(shift);
            for (auto& b : area) b = fill.byte();
            bytes got(compress_bound(n));
            got.resize(compress_block_level(data.data(), got.data(), n, area.data() + shift,
                                            s.level, s.flags));
            ASSERT_EQ(got, expected) << name_of(s) << ", scratch at +" << shift;
        }
    }
}

// Every level's bytes are fixed: a digest of its blocks of the corpus (whole files and 64 KiB
// pieces), the samples and generated data. A change to a writer that changes one byte changes
// its digest; the failure prints every digest, for a change that is meant.
TEST(Levels, GoldenDigests) {
    const std::uint64_t expected[] = {
#include "level_digests.inc"
    };
    std::vector<bytes> inputs;
    for (const auto& s : sample_data()) inputs.push_back(s.data);
    for (const auto& file : corpus_files()) {
        const bytes data = read_file(file);
        inputs.push_back(data);
        for (std::size_t at = 0; at < data.size(); at += 65536)
            inputs.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min(data.size(), at + 65536)));
    }
    for (const auto& kind : kinds())
        for (const std::size_t n : {1, 4, 5, 31, 216, 1001, 4096, 65539})
            inputs.push_back(kind.make(n));

    std::string table;
    bool same = true;
    std::size_t i = 0;
    for (const setting& s : every_setting()) {
        digest d;
        for (const bytes& data : inputs) d.add(written_part(checked_block(data, s), data.size()));
        char line[64];
        std::snprintf(line, sizeof line, "    0x%016" PRIx64 "ull,  // %s\n", d.value,
                      name_of(s).c_str());
        table += line;
        same = same && i < std::size(expected) && expected[i] == d.value;
        ++i;
    }
    EXPECT_TRUE(same) << "level digests (tests/levels/level_digests.inc):\n" << table;
}

}  // namespace
}  // namespace slotpack::test
