// Stored blocks are copied by a loop of our own where the destination lies 1 to 31 bytes past
// the source modulo 4096 (the C library's copy is slow there): every such placement, on both
// sides of the loop's size limits, must copy exactly and nothing more.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "random.h"

namespace slotpack::test {
namespace {

// An area with room for a buffer at any byte offset from a 4096-byte boundary.
struct page_area {
    explicit page_area(std::size_t size) : storage(size + 3 * 4096, 0xC3) {}
    std::uint8_t* at(std::size_t offset) {
        auto* base = storage.data();
        const auto misalign = reinterpret_cast<std::uintptr_t>(base) & 4095;
        return base + (4096 - misalign) + offset;
    }
    std::vector<std::uint8_t> storage;
};

TEST(StoredCopy, EveryPlacementNearTheSourceCopiesExactly) {
    std::vector<std::uint8_t> cscratch(COMPRESS_SCRATCH_SIZE), dscratch(DECOMPRESS_SCRATCH_SIZE);
    // 1000 bytes are copied by the C library; 2047, 2048 and 70000 straddle the loop's lower
    // limit and lie inside it; the rest of a piece of 32 is copied at the front.
    for (const std::size_t size : {1000u, 2047u, 2048u, 2049u, 70000u, 70017u}) {
        const bytes data = random_bytes(size, size);
        for (std::size_t delta = 0; delta <= 40; ++delta) {
            SCOPED_TRACE(::testing::Message() << "size " << size << ", delta " << delta);
            page_area source_area(size), block_area(size + 243), out_area(size + 64);
            std::uint8_t* source = source_area.at(100);
            std::memcpy(source, data.data(), size);
            // The stored payload starts 9 bytes into the block: place it delta bytes past the
            // source modulo 4096.
            std::uint8_t* block = block_area.at((100 + delta + 4096 - 9) % 4096);
            ASSERT_EQ(
                compress_block(source, block, static_cast<std::uint32_t>(size), cscratch.data()),
                size + 9);
            ASSERT_EQ(block[0], BLOCK_MARKER | BLOCK_LONG_HEADER);
            ASSERT_EQ(std::memcmp(block + 9, data.data(), size), 0);

            // Decoding copies from block + 9 to an output delta bytes past it.
            std::uint8_t* out = out_area.at((100 + 2 * delta) % 4096);
            ASSERT_EQ(decompress_block(block, out, dscratch.data()), size);
            ASSERT_EQ(std::memcmp(out, data.data(), size), 0);
            for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(out[size + i], 0xC3) << i;
            std::memset(out, 0, size);
            ASSERT_EQ(decompress_block_checked(block, size + 9, out, size, dscratch.data()),
                      static_cast<std::int64_t>(size));
            ASSERT_EQ(std::memcmp(out, data.data(), size), 0);
        }
    }
}

}  // namespace
}  // namespace slotpack::test
