// Any bytes whatsoever as a block: decompress_block_checked must neither crash nor read or
// write outside its buffers (each lies flush against a guard page), and must either give an
// error or the size the header states, within the capacity. The outcome depends on the block
// alone: decoding again over a destination that held other bytes gives the same. A block that
// it accepts is one the trusting decoder can also read: decompress_block, with a scratch area
// full of slots from earlier inputs, must give the same bytes without touching anything beyond
// the block or N.
//
// Input: the block, then one byte c that sets the capacity to the stated decompressed size
// (at most max_capacity) plus c - 128, within 0 to max_capacity. Seeds end in 128.
#include <slotpack/block.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "guard_pages.h"

using slotpack::test::guarded_region;

namespace {
constexpr std::size_t max_block = std::size_t{1} << 20;
constexpr std::int64_t max_capacity = std::int64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > max_block + 1) return 0;
    static const guarded_region block_area(max_block);
    static const guarded_region exact_block_area(max_block);
    static const guarded_region output_area(max_capacity);
    static const guarded_region trusted_output_area(max_capacity);
    static const guarded_region checked_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);
    static const guarded_region trusted_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);

    const std::size_t block_size = size - 1;
    std::uint8_t* block = block_area.tail(block_size);
    if (block_size != 0) std::memcpy(block, data, block_size);

    std::int64_t stated = 0;
    if (block_size != 0 && block_size >= slotpack::block_header_size_of(block))
        stated = slotpack::block_decompressed_size(block);
    const std::int64_t wanted = std::min(stated, max_capacity) + data[size - 1] - 128;
    const auto capacity =
        static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, max_capacity));

    std::uint8_t* output = output_area.tail(capacity);
    std::uint8_t* again = trusted_output_area.tail(capacity);
    void* scratch = checked_scratch.tail(slotpack::DECOMPRESS_SCRATCH_SIZE);
    std::memset(output, 0x00, capacity);
    const std::int64_t result =
        slotpack::decompress_block_checked(block, block_size, output, capacity, scratch);
    std::memset(again, 0xFF, capacity);
    FUZZ_CHECK(slotpack::decompress_block_checked(block, block_size, again, capacity, scratch) ==
               result);
    if (result < 0) {
        FUZZ_CHECK(result == slotpack::BLOCK_ERROR_TRUNCATED ||
                   result == slotpack::BLOCK_ERROR_DESTINATION_TOO_SMALL ||
                   result == slotpack::BLOCK_ERROR_CORRUPT);
        return 0;
    }
    FUZZ_CHECK(result > 0 && result == stated && static_cast<std::size_t>(result) <= capacity);
    FUZZ_CHECK(std::memcmp(output, again, static_cast<std::size_t>(result)) == 0);

    const std::uint32_t exact_size = slotpack::block_compressed_size(block);
    FUZZ_CHECK(exact_size <= block_size);
    std::uint8_t* exact_block = exact_block_area.tail(exact_size);
    std::memcpy(exact_block, block, exact_size);
    const auto n = static_cast<std::size_t>(result);
    std::uint8_t* trusted_output = trusted_output_area.tail(n);
    std::memset(trusted_output, 0xA5, n);
    FUZZ_CHECK(
        slotpack::decompress_block(exact_block, trusted_output,
                                   trusted_scratch.tail(slotpack::DECOMPRESS_SCRATCH_SIZE)) == n);
    FUZZ_CHECK(std::memcmp(output, trusted_output, n) == 0);
    return 0;
}
