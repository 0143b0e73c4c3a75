// Round trips through compress_block and both decoders: the corpus files and generated data at
// the sizes where the format changes shape.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "data.h"
#include "data_kinds.h"

namespace slotpack::test {
namespace {

// Compresses `data`, decodes the block with decompress_block and decompress_block_checked and
// checks both against the data; returns the block size.
std::uint32_t round_trip(const bytes& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes cscratch(COMPRESS_SCRATCH_SIZE), dscratch(DECOMPRESS_SCRATCH_SIZE);
    bytes block(compress_bound(n));
    const std::uint32_t size = compress_block(data.data(), block.data(), n, cscratch.data());
    // Empty data gives no block at all, so there is no header to check and nothing to decode.
    if (n == 0) {
        EXPECT_EQ(size, 0u);
        return 0;
    }
    EXPECT_LE(size, compress_bound(n));
    EXPECT_EQ(block_compressed_size(block.data()), size);
    EXPECT_EQ(block_decompressed_size(block.data()), n);
    // BLOCK_COMPRESSED depends on the contents, so it is masked out. The other bits follow from
    // the size: 215 bytes give 0x04 and the 3-byte header, 216 bytes give 0x06 and the 9-byte one.
    EXPECT_EQ(block[0] & ~BLOCK_COMPRESSED, n <= 215 ? 0x04 : 0x06);

    // decompress_block is not told the output size, so eight spare bytes of a known value show any
    // write just past n.
    bytes out(n + 8, 0xA5);
    EXPECT_EQ(decompress_block(block.data(), out.data(), dscratch.data()), n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << "decompress_block";
    EXPECT_EQ(bytes(out.begin() + n, out.end()), bytes(8, 0xA5)) << "written past the data";

    // No spare bytes here: the checked decoder is told the capacity and must manage with exactly
    // n.
    bytes checked(n);
    EXPECT_EQ(decompress_block_checked(block.data(), size, checked.data(), n, dscratch.data()),
              std::int64_t{n});
    EXPECT_EQ(checked, data) << "decompress_block_checked";
    return size;
}

class RoundTrip : public ::testing::TestWithParam<data_kind> {};

TEST_P(RoundTrip, AtEveryBoundarySize) {
    for (const std::size_t n : boundary_sizes()) {
        SCOPED_TRACE(n);
        round_trip(GetParam().make(n));
        // The expectations in round_trip do not stop the loop, so this ends the test at the first
        // size that fails, which the trace names.
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, RoundTrip, ::testing::ValuesIn(kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTrip, RandomThenZerosOf3000) {
    // 1500 random bytes and 1500 zeros: literal groups copied without searching, then runs.
    round_trip(random_then_zeros(3000, 42));
}

TEST(RoundTrip, CorpusFiles) {
    const auto files = corpus_files();
    std::uint64_t total = 0, compressed = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const bytes data = read_file(file);
        total += data.size();
        // The returned size includes the block header, so the printed percentage does too.
        compressed += round_trip(data);
    }
    std::cout << "corpus: " << files.size() << " files, " << total << " bytes, compressed "
              << compressed << " bytes (" << 100.0 * double(compressed) / double(total)
              << "%), each file one block\n";
    RecordProperty("corpus_files", static_cast<int>(files.size()));
    // The byte totals are 64-bit and go in as strings, since the integer form of RecordProperty
    // takes an int.
    RecordProperty("corpus_bytes", std::to_string(total));
    RecordProperty("corpus_compressed_bytes", std::to_string(compressed));
}

}  // namespace
}  // namespace slotpack::test
