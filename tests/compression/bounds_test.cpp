// Bounds: buffers flush against an inaccessible page, so that a read or write one byte outside
// the source, the destination, the block or the scratch area faults, with or without a
// sanitizer.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "data.h"
#include "guard_pages.h"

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
        // `size` bytes flush against the guard page before them or after them.
        auto flush = [at_start](const guarded_region& region, std::size_t size) {
            return at_start ? region.head(size) : region.tail(size);
        };
        const guarded_region source_area(n);
        std::uint8_t* source = flush(source_area, n);
        std::memcpy(source, data.data(), n);
        // The tightest room that compress_block promises to stay within: header, data, 234.
        const guarded_region destination_area(compress_bound(n));
        std::uint8_t* destination = flush(destination_area, compress_bound(n));
        // 32784 and 16400 are multiples of 8, so the areas start aligned and their tables end
        // on their last byte.
        const guarded_region cscratch_area(COMPRESS_SCRATCH_SIZE);
        const guarded_region dscratch_area(DECOMPRESS_SCRATCH_SIZE);
        std::uint8_t* cscratch = flush(cscratch_area, COMPRESS_SCRATCH_SIZE);
        std::uint8_t* dscratch = flush(dscratch_area, DECOMPRESS_SCRATCH_SIZE);

        const std::uint32_t size = compress_block(source, destination, n, cscratch);
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, compress_bound(n));

        const guarded_region block_area(size);
        std::uint8_t* block = flush(block_area, size);
        std::memcpy(block, destination, size);
        const guarded_region out_area(n);
        std::uint8_t* out = flush(out_area, n);
        ASSERT_EQ(decompress_block(block, out, dscratch), n);
        ASSERT_EQ(std::memcmp(out, data.data(), n), 0);

        std::memset(out, 0, n);
        ASSERT_EQ(decompress_block_checked(block, size, out, n, dscratch), std::int64_t{n});
        ASSERT_EQ(std::memcmp(out, data.data(), n), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GuardPages, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(info.param.kind) + "_" + std::to_string(info.param.size);
});

}  // namespace
}  // namespace slotpack::test
