// Bounds: buffers flush against an inaccessible page, so that a read or write one byte outside
// the source, the destination, the block or the scratch area faults, with or without a
// sanitizer.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "test_data.h"

namespace slotpack::test {
namespace {

struct bounds_case {
    const char* kind;
    std::size_t size;
};

void PrintTo(const bounds_case& c, std::ostream* os) { *os << c.kind << ' ' << c.size; }

bytes make(const bounds_case& c) {
    const std::string kind = c.kind;
    if (kind == "random") return random_bytes(c.size, c.size);
    if (kind == "equal") return bytes(c.size, 0x61);
    if (kind == "fresh") return fresh(c.size, c.size);
    return text_like(c.size, c.size);
}

std::vector<bounds_case> cases() {
    std::vector<bounds_case> out;
    const std::size_t sizes[] = {1,   2,   3,   4,   5,    9,    13,   14,   31,      32,
                                 63,  64,  210, 211, 212,  213,  214,  215,  216,     217,
                                 218, 219, 220, 999, 1000, 1001, 4096, 5000, 3u << 20};
    for (const char* kind : {"random", "equal", "fresh", "text"})
        for (const std::size_t n : sizes)
            if (std::string(kind) != "fresh" || n <= 5000) out.push_back({kind, n});
    return out;
}

class GuardPages : public ::testing::TestWithParam<bounds_case> {};

TEST_P(GuardPages, NothingOutsideTheBuffers) {
    const bytes data = make(GetParam());
    const auto n = static_cast<std::uint32_t>(data.size());
    ASSERT_LE(compress_bound(n), std::size_t{n} + 243);

    for (const bool at_start : {false, true}) {
        SCOPED_TRACE(at_start ? "guard before each buffer" : "guard after each buffer");
        guarded_buffer source(n, at_start);
        std::memcpy(source.data(), data.data(), n);
        // The tightest room that compress_block promises to stay within: header, data, 234.
        guarded_buffer destination(compress_bound(n), at_start);
        // 32784 and 16400 are multiples of 8, so the areas start aligned and their tables end
        // on their last byte.
        guarded_buffer cscratch(COMPRESS_SCRATCH_SIZE, at_start);
        guarded_buffer dscratch(DECOMPRESS_SCRATCH_SIZE, at_start);

        const std::uint32_t size =
            compress_block(source.data(), destination.data(), n, cscratch.data());
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, compress_bound(n));

        guarded_buffer block(size, at_start);
        std::memcpy(block.data(), destination.data(), size);
        guarded_buffer out(n, at_start);
        ASSERT_EQ(decompress_block(block.data(), out.data(), dscratch.data()), n);
        ASSERT_EQ(std::memcmp(out.data(), data.data(), n), 0);

        std::memset(out.data(), 0, n);
        ASSERT_EQ(decompress_block_checked(block.data(), size, out.data(), n, dscratch.data()),
                  std::int64_t{n});
        ASSERT_EQ(std::memcmp(out.data(), data.data(), n), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GuardPages, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(info.param.kind) + "_" + std::to_string(info.param.size);
});

}  // namespace
}  // namespace slotpack::test
