// compress_block writes nothing beyond size + 243 bytes of its destination, nor beyond
// compress_bound(size), and reads nothing beyond its `size` source bytes: each buffer lies
// flush against a guard page. Where the destination lies does not change the block.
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
    static const guarded_region room_area(max_size + 243);
    static const guarded_region bound_area(slotpack::compress_bound(max_size));
    static const guarded_region scratch_area(slotpack::COMPRESS_SCRATCH_SIZE);

    const auto n = static_cast<std::uint32_t>(size);
    std::uint8_t* source = source_area.tail(size);
    if (size != 0) std::memcpy(source, data, size);
    void* scratch = scratch_area.tail(slotpack::COMPRESS_SCRATCH_SIZE);

    // Zero-filled, so that bytes of the block that the writer leaves alone compare equal too.
    const std::size_t room = size + 243;
    std::uint8_t* in_room = room_area.tail(room);
    std::memset(in_room, 0, room);
    const std::uint32_t block_size = slotpack::compress_block(source, in_room, n, scratch);

    const std::size_t bound = slotpack::compress_bound(n);
    FUZZ_CHECK(bound <= room);
    std::uint8_t* in_bound = bound_area.tail(bound);
    std::memset(in_bound, 0, bound);
    FUZZ_CHECK(slotpack::compress_block(source, in_bound, n, scratch) == block_size);

    if (n == 0) {
        FUZZ_CHECK(block_size == 0);
        return 0;
    }
    FUZZ_CHECK(block_size <= bound);
    FUZZ_CHECK(std::memcmp(in_room, in_bound, block_size) == 0);
    const std::size_t header = slotpack::block_header_size(n);
    FUZZ_CHECK(slotpack::block_compressed_size(in_room) == block_size);
    FUZZ_CHECK(slotpack::block_decompressed_size(in_room) == n);
    if (!(in_room[0] & slotpack::BLOCK_COMPRESSED)) {
        FUZZ_CHECK(block_size == header + size);
        FUZZ_CHECK(std::memcmp(in_room + header, data, size) == 0);
    }
    return 0;
}
