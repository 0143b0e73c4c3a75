// The C entry points, for C callers and bindings from other languages.
#include <slotpack/slotpack.h>

#include <slotpack/block.h>

#include <cstdint>

// The C header states its numbers again for C; here they are tied to the C++ ones.
static_assert(SLOTPACK_BLOCK_COMPRESSED == slotpack::BLOCK_COMPRESSED);
static_assert(SLOTPACK_BLOCK_LONG_HEADER == slotpack::BLOCK_LONG_HEADER);
static_assert(SLOTPACK_BLOCK_MARKER == slotpack::BLOCK_MARKER);
// C callers size their scratch areas by these two macros. If one were smaller than the C++
// constant, clearing the table would write past the caller's buffer.
static_assert(SLOTPACK_COMPRESS_SCRATCH_SIZE == slotpack::COMPRESS_SCRATCH_SIZE);
static_assert(SLOTPACK_DECOMPRESS_SCRATCH_SIZE == slotpack::DECOMPRESS_SCRATCH_SIZE);
static_assert(SLOTPACK_MAX_BLOCK_SIZE == slotpack::MAX_BLOCK_SIZE);
// Error codes pass through the checked call unconverted, so C callers compare its result with
// these macros directly.
static_assert(SLOTPACK_BLOCK_ERROR_TRUNCATED == slotpack::BLOCK_ERROR_TRUNCATED);
static_assert(SLOTPACK_BLOCK_ERROR_DESTINATION_TOO_SMALL ==
              slotpack::BLOCK_ERROR_DESTINATION_TOO_SMALL);
static_assert(SLOTPACK_BLOCK_ERROR_CORRUPT == slotpack::BLOCK_ERROR_CORRUPT);
static_assert(SLOTPACK_MIN_LEVEL == slotpack::MIN_LEVEL);
static_assert(SLOTPACK_MAX_LEVEL == slotpack::MAX_LEVEL);
static_assert(SLOTPACK_DEFAULT_LEVEL == slotpack::DEFAULT_LEVEL);
static_assert(SLOTPACK_COMPRESS_FAST_DECODE == slotpack::COMPRESS_FAST_DECODE);

// The bound is linear on each side of the header switch, so its ends and the switch tie it.
constexpr bool same_bound(std::uint32_t size) {
    return SLOTPACK_COMPRESS_BOUND(size) == slotpack::compress_bound(size);
}
static_assert(same_bound(0) && same_bound(1) && same_bound(slotpack::SHORT_HEADER_LIMIT) &&
              same_bound(slotpack::SHORT_HEADER_LIMIT + 1) && same_bound(slotpack::MAX_BLOCK_SIZE));

extern "C" {

// Returns 0 only for a size of 0 or above the maximum; data that does not compress comes back as a
// stored block. The scratch area may hold anything, as its table is zeroed first.
uint32_t slotpack_compress_block(const void* source, void* destination, uint32_t size,
                                 void* scratch) {
    return slotpack::compress_block(source, destination, size, scratch);
}

// An unknown flag bit gives 0. A level below the minimum becomes the default, one above the
// maximum the maximum.
uint32_t slotpack_compress_block_level(const void* source, void* destination, uint32_t size,
                                       void* scratch, int level, unsigned flags) {
    return slotpack::compress_block_level(source, destination, size, scratch, level, flags);
}

// Takes both sizes from the header unchecked: the block must be whole and intact, and the
// destination must hold its decompressed size.
uint32_t slotpack_decompress_block(const void* block, void* destination, void* scratch) {
    return slotpack::decompress_block(block, destination, scratch);
}

// Bytes after the block's end are accepted. Capacity is checked before any output is written.
int64_t slotpack_decompress_block_checked(const void* block, size_t block_size, void* destination,
                                          size_t capacity, void* scratch) {
    return slotpack::decompress_block_checked(block, block_size, destination, capacity, scratch);
}

// Counts the header as well as the payload.
uint32_t slotpack_block_compressed_size(const void* block) {
    return slotpack::block_compressed_size(block);
}

uint32_t slotpack_block_decompressed_size(const void* block) {
    return slotpack::block_decompressed_size(block);
}

// Indexes 0 to 9 are answered; others, such as 10 or -1, give -1.
int32_t slotpack_block_setting(int32_t index) { return slotpack::block_setting(index); }
}
