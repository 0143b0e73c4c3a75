/* slotpack for C and other languages: the block entry points of <slotpack/block.h>.
 *
 * The functions behave exactly as their C++ counterparts without the prefix; see block.h for
 * the full contracts. In short: the caller owns every buffer and the scratch areas, the library
 * allocates nothing and keeps no state, and slotpack_decompress_block trusts its block while
 * slotpack_decompress_block_checked is safe on any bytes. */
#ifndef SLOTPACK_SLOTPACK_H
#define SLOTPACK_SLOTPACK_H

#include <slotpack/api.h>
#include <slotpack/version.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLOTPACK_BLOCK_COMPRESSED 0x01
#define SLOTPACK_BLOCK_LONG_HEADER 0x02
#define SLOTPACK_BLOCK_MARKER 0x04

#define SLOTPACK_COMPRESS_SCRATCH_SIZE 32784
#define SLOTPACK_DECOMPRESS_SCRATCH_SIZE 16400

/* The largest data that one block can hold. */
#define SLOTPACK_MAX_BLOCK_SIZE 0xFFFFFF0Cu

#define SLOTPACK_BLOCK_ERROR_TRUNCATED (-1)
#define SLOTPACK_BLOCK_ERROR_DESTINATION_TOO_SMALL (-2)
#define SLOTPACK_BLOCK_ERROR_CORRUPT (-3)

/* The header size of the block at `block` (3 or 9), from its first byte alone. */
static inline size_t slotpack_block_header_size_of(const void* block) {
    return (*(const unsigned char*)block & SLOTPACK_BLOCK_LONG_HEADER) != 0 ? 9 : 3;
}

/* The destination room that slotpack_compress_block needs for `size` data bytes, as a
 * constant expression for buffers sized at compile time. */
#define SLOTPACK_COMPRESS_BOUND(size) (((size) <= 215 ? 3 : 9) + (size_t)(size) + 234)

/* The destination room that slotpack_compress_block needs for `size` data bytes. */
static inline size_t slotpack_compress_bound(uint32_t size) {
    return SLOTPACK_COMPRESS_BOUND(size);
}

/* Compresses `size` bytes into one block; returns the block size, or 0 for empty data and for
 * more than SLOTPACK_MAX_BLOCK_SIZE bytes.
 * The destination needs slotpack_compress_bound(size) bytes; scratch is a compression
 * scratch area of SLOTPACK_COMPRESS_SCRATCH_SIZE bytes at any address. Trusts its arguments. */
SLOTPACK_API uint32_t slotpack_compress_block(const void* source, void* destination, uint32_t size,
                                              void* scratch);

/* Decodes a block that slotpack_compress_block made and returns its decompressed size.
 * Trusts its block: damaged bytes may make it read and write outside its buffers. */
SLOTPACK_API uint32_t slotpack_decompress_block(const void* block, void* destination,
                                                void* scratch);

/* Decodes any bytes safely: returns the decompressed size, or one of the
 * SLOTPACK_BLOCK_ERROR_ values. Reads only block_size bytes of the block, writes only
 * capacity bytes of the destination (and the scratch area). */
SLOTPACK_API int64_t slotpack_decompress_block_checked(const void* block, size_t block_size,
                                                       void* destination, size_t capacity,
                                                       void* scratch);

/* The whole block's size and its decompressed size, from its header. */
SLOTPACK_API uint32_t slotpack_block_compressed_size(const void* block);
SLOTPACK_API uint32_t slotpack_block_decompressed_size(const void* block);

/* Settings by index (1: compression scratch size, 2: decompression scratch size); -1 for an
 * index out of range. */
SLOTPACK_API int32_t slotpack_block_setting(int32_t index);

#ifdef __cplusplus
}
#endif

#endif
