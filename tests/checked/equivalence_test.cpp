// On every block that compress_block makes, decompress_block_checked gives exactly what
// decompress_block gives: the sample data, every prefix of a mixed sample (the tail and the
// control words meet the end at every offset), and the files of the corpus.
#include <gtest/gtest.h>
#include <slotpack/block.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "data.h"
#include "guarded_decoder.h"

namespace slotpack::test {
namespace {

class Equivalence : public ::testing::Test {
protected:
    // Compresses `data`, then decodes the block with both decoders; both must give the data.
    void expect_both_decode(const bytes& data, const std::string& what) {
        const auto n = static_cast<std::uint32_t>(data.size());
        bytes block(compress_bound(n));
        block.resize(compress_block(data.data(), block.data(), n, compress_scratch_.data()));
        guarded_decoder& decoder = decoder_for(block.size(), data.size());
        ASSERT_EQ(decoder.checked(block, data.size()), static_cast<std::int64_t>(n)) << what;
        const bytes checked = decoder.output(data.size());
        ASSERT_EQ(checked, decoder.trusting(block.data())) << what;
        ASSERT_EQ(checked, data) << what;
    }

private:
    guarded_decoder& decoder_for(std::size_t block_size, std::size_t size) {
        if (!decoder_ || block_size > block_room_ || size > output_room_) {
            block_room_ = std::max(block_size, block_room_);
            output_room_ = std::max(size, output_room_);
            decoder_ = std::make_unique<guarded_decoder>(block_room_, output_room_);
        }
        return *decoder_;
    }

    std::vector<std::uint8_t> compress_scratch_ = std::vector<std::uint8_t>(COMPRESS_SCRATCH_SIZE);
    std::unique_ptr<guarded_decoder> decoder_;
    std::size_t block_room_ = 1 << 16;
    std::size_t output_room_ = 1 << 16;
};

TEST_F(Equivalence, OnTheSampleData) {
    for (const auto& s : sample_data()) expect_both_decode(s.data, s.name);
}

TEST_F(Equivalence, OnEveryPrefixOfMixedData) {
    bytes mixed;
    for (const auto& s : sample_data())
        if (s.name == "mixed" || s.name == "match_lengths") append(mixed, s.data);
    for (std::size_t size = 1; size <= 1200; ++size)
        expect_both_decode(bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(size)),
                           "prefix " + std::to_string(size));
}

TEST_F(Equivalence, OnTheCorpusFiles) {
    std::size_t files = 0;
    for (const auto& file : corpus_files()) {
        const bytes data = read_file(file);
        if (data.empty()) continue;
        expect_both_decode(data, file.string());
        ++files;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace slotpack::test
