// Any data through compress_block and back through both decoders must come back exactly.
// The block is decoded flush against a guard page with exactly its own size, into a
// destination of exactly the size its header states, also flush against a guard page.
#include <slotpack/block.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "guard_pages.h"

using slotpack::test::guarded_region;

namespace {
constexpr std::size_t max_size = std::size_t{1} << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_size) return 0;
    static const guarded_region source_area(max_size);
    static const guarded_region compressed_area(slotpack::compress_bound(max_size));
    static const guarded_region block_area(slotpack::compress_bound(max_size));
    static const guarded_region output_area(max_size);
    static const guarded_region compress_scratch(slotpack::COMPRESS_SCRATCH_SIZE);
    static const guarded_region decompress_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);

    const auto n = static_cast<std::uint32_t>(size);
    std::uint8_t* source = source_area.tail(size);
    if (size != 0) std::memcpy(source, data, size);

    const std::size_t bound = slotpack::compress_bound(n);
    std::uint8_t* compressed = compressed_area.tail(bound);
    const std::uint32_t block_size = slotpack::compress_block(
        source, compressed, n, compress_scratch.tail(slotpack::COMPRESS_SCRATCH_SIZE));
    if (n == 0) {
        FUZZ_CHECK(block_size == 0);
        return 0;
    }
    FUZZ_CHECK(block_size >= slotpack::block_header_size(n) && block_size <= bound);
    FUZZ_CHECK(slotpack::block_compressed_size(compressed) == block_size);
    FUZZ_CHECK(slotpack::block_decompressed_size(compressed) == n);

    std::uint8_t* block = block_area.tail(block_size);
    std::memcpy(block, compressed, block_size);
    std::uint8_t* output = output_area.tail(size);
    void* scratch = decompress_scratch.tail(slotpack::DECOMPRESS_SCRATCH_SIZE);

    std::memset(output, 0xA5, size);
    FUZZ_CHECK(slotpack::decompress_block(block, output, scratch) == n);
    FUZZ_CHECK(std::memcmp(output, data, size) == 0);

    std::memset(output, 0x5A, size);
    FUZZ_CHECK(slotpack::decompress_block_checked(block, block_size, output, size, scratch) == n);
    FUZZ_CHECK(std::memcmp(output, data, size) == 0);
    return 0;
}
