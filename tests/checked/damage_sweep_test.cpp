// Every single-byte change and every truncation of real blocks of each form: short and long
// headers, stored and compressed, 12- and 32-bit runs, short and long matches. The checked
// decoder gives an error or a result within bounds, never a fault (every buffer lies flush
// against a guard page); where it accepts a changed block, the trusting decoder reads it to
// the same bytes.
#include <gtest/gtest.h>
#include <slotpack/block.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data.h"
#include "guarded_decoder.h"

namespace slotpack::test {
namespace {

struct real_block {
    std::string name;
    bytes data;
    bytes block;
};

std::vector<real_block> real_blocks() {
    std::vector<real_block> blocks;
    std::vector<std::uint8_t> scratch(COMPRESS_SCRATCH_SIZE);
    for (auto& [name, data] : sample_data()) {
        const auto n = static_cast<std::uint32_t>(data.size());
        bytes block(compress_bound(n), 0);
        block.resize(compress_block(data.data(), block.data(), n, scratch.data()));
        blocks.push_back({name, data, block});
    }
    return blocks;
}

std::ostream& operator<<(std::ostream& out, const real_block& b) { return out << b.name; }

bool is_error(std::int64_t result) {
    return result == BLOCK_ERROR_TRUNCATED || result == BLOCK_ERROR_DESTINATION_TOO_SMALL ||
           result == BLOCK_ERROR_CORRUPT;
}

class DamageSweep : public ::testing::TestWithParam<real_block> {
protected:
    static inline guarded_decoder decoder{1 << 14, 1 << 16};
};

TEST_P(DamageSweep, TheBlockItselfDecodesExactly) {
    const real_block& b = GetParam();
    ASSERT_EQ(decoder.checked(b.block, b.data.size()), static_cast<std::int64_t>(b.data.size()));
    EXPECT_EQ(decoder.output(b.data.size()), b.data);
}

TEST_P(DamageSweep, EverySingleByteChangeGivesAnErrorOrABoundedResult) {
    const real_block& b = GetParam();
    const std::size_t capacity = b.data.size();
    bytes changed = b.block;
    std::size_t accepted = 0;
    for (std::size_t at = 0; at < changed.size(); ++at) {
        const std::uint8_t original = changed[at];
        for (unsigned value = 0; value < 256; ++value) {
            if (value == original) continue;
            changed[at] = static_cast<std::uint8_t>(value);
            const std::int64_t result = decoder.checked(changed, capacity);
            if (result < 0) {
                ASSERT_TRUE(is_error(result)) << "byte " << at << " = " << value << ": " << result;
                continue;
            }
            ASSERT_EQ(result, block_decompressed_size(changed.data()))
                << "byte " << at << " = " << value;
            ASSERT_LE(static_cast<std::size_t>(result), capacity);
            ++accepted;
            ASSERT_EQ(decoder.output(static_cast<std::size_t>(result)),
                      decoder.trusting(changed.data()))
                << "byte " << at << " = " << value;
        }
        changed[at] = original;
    }
    RecordProperty("accepted", static_cast<int>(accepted));
}

TEST_P(DamageSweep, EveryTruncationIsReported) {
    const real_block& b = GetParam();
    const std::size_t header = block_header_size_of(b.block.data());
    for (std::size_t size = 0; size < b.block.size(); ++size) {
        // Cut input: the header states more than there is.
        ASSERT_EQ(decoder.checked(b.block.data(), size, b.data.size()), BLOCK_ERROR_TRUNCATED)
            << size;
        if (size < header) continue;
        // Cut block: the header agrees with the cut, so the payload ends too early.
        bytes cut(b.block.begin(), b.block.begin() + static_cast<std::ptrdiff_t>(size));
        if (header == 9) {
            for (int i = 0; i < 4; ++i) cut[1 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        } else {
            cut[1] = static_cast<std::uint8_t>(size);
        }
        ASSERT_EQ(decoder.checked(cut, b.data.size()), BLOCK_ERROR_CORRUPT) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DamageSweep, ::testing::ValuesIn(real_blocks()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace slotpack::test
