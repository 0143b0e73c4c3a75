// Runs both decoders with every buffer flush against a guard page: the block ends where a
// guard page begins, the destination has exactly its capacity before another, and so do the
// scratch areas. An over-read or over-write faults at once, with or without a sanitizer.
#pragma once

#include <slotpack/block.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guard_pages.h"

namespace slotpack::test {

class guarded_decoder {
public:
    guarded_decoder(std::size_t max_block, std::size_t max_output)
        : block_area_(max_block),
          output_area_(max_output),
          trusted_output_area_(max_output),
          scratch_area_(DECOMPRESS_SCRATCH_SIZE),
          trusted_scratch_area_(DECOMPRESS_SCRATCH_SIZE) {}

    // decompress_block_checked on the first `block_size` bytes of `block` into exactly
    // `capacity` bytes. The destination is filled with 0xEE first.
    std::int64_t checked(const std::uint8_t* block, std::size_t block_size, std::size_t capacity) {
        std::uint8_t* in = block_area_.tail(block_size);
        if (block_size != 0) std::memcpy(in, block, block_size);
        output_ = output_area_.tail(capacity);
        std::memset(output_, 0xEE, capacity);
        return decompress_block_checked(in, block_size, output_, capacity,
                                        scratch_area_.tail(DECOMPRESS_SCRATCH_SIZE));
    }
    std::int64_t checked(const std::vector<std::uint8_t>& block, std::size_t capacity) {
        return checked(block.data(), block.size(), capacity);
    }
    // The bytes that the last call of checked() wrote, `size` of them.
    std::vector<std::uint8_t> output(std::size_t size) const { return {output_, output_ + size}; }

    // decompress_block on the block's first block_compressed_size bytes into exactly
    // block_decompressed_size bytes. Its scratch area keeps the slots of every earlier call,
    // which a block that the checked decoder accepts never reads.
    std::vector<std::uint8_t> trusting(const std::uint8_t* block) {
        const std::uint32_t size = block_compressed_size(block);
        const std::uint32_t n = block_decompressed_size(block);
        std::uint8_t* in = block_area_.tail(size);
        std::memmove(in, block, size);
        std::uint8_t* out = trusted_output_area_.tail(n);
        const std::uint32_t result =
            decompress_block(in, out, trusted_scratch_area_.tail(DECOMPRESS_SCRATCH_SIZE));
        if (result != n) return {};
        return {out, out + n};
    }

private:
    guarded_region block_area_;
    guarded_region output_area_;
    guarded_region trusted_output_area_;
    guarded_region scratch_area_;
    guarded_region trusted_scratch_area_;
    std::uint8_t* output_ = nullptr;
};

}  // namespace slotpack::test
