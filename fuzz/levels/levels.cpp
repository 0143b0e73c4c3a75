// Any data at any level, with or without fast decode, through compress_block_level and back
// through both decoders must come back exactly, and the block must keep the format's rules as
// the independent check reads them. The first input byte chooses the level (its low 4 bits,
// taken modulo 9) and fast decode (its top bit); the rest is the data. The block is written
// into exactly compress_bound bytes flush against a guard page and decoded flush against one.
#include <slotpack/block.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_rules.h"
#include "fuzz_check.h"
#include "guard_pages.h"

using slotpack::test::guarded_region;

namespace {
constexpr std::size_t max_size = std::size_t{1} << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
    if (input_size < 1 || input_size - 1 > max_size) return 0;
    const int level = 1 + (input[0] & 15) % 9;
    const unsigned flags = (input[0] & 0x80) != 0 ? slotpack::COMPRESS_FAST_DECODE : 0;
    const std::uint8_t* data = input + 1;
    const std::size_t size = input_size - 1;

    static const guarded_region source_area(max_size);
    static const guarded_region block_area(slotpack::compress_bound(max_size));
    static const guarded_region output_area(max_size);
    static const guarded_region compress_scratch(slotpack::COMPRESS_SCRATCH_SIZE);
    static const guarded_region decompress_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);

    const auto n = static_cast<std::uint32_t>(size);
    std::uint8_t* source = source_area.tail(size);
    if (size != 0) std::memcpy(source, data, size);

    const std::size_t bound = slotpack::compress_bound(n);
    std::uint8_t* written = block_area.tail(bound);
    const std::uint32_t block_size = slotpack::compress_block_level(
        source, written, n, compress_scratch.tail(slotpack::COMPRESS_SCRATCH_SIZE), level, flags);
    if (n == 0) {
        FUZZ_CHECK(block_size == 0);
        return 0;
    }
    FUZZ_CHECK(block_size >= slotpack::block_header_size(n) && block_size <= bound);
    // Moved flush against the guard page: a decoder that reads past the block faults.
    std::uint8_t* block = block_area.tail(block_size);
    std::memmove(block, written, block_size);
    FUZZ_CHECK(slotpack::test::block_rule_fault(block, block_size, data, size).empty());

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
