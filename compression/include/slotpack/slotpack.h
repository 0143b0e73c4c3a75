/* slotpack for C and other languages: the block entry points of <slotpack/block.h>.
 *
 * Each function behaves exactly as its C++ counterpart without the prefix. A block is a 3- or
 * 9-byte header followed by the data as it is (a stored block) or by a compressed payload;
 * every block stands alone. The library allocates nothing, does no I/O and keeps no state: the
 * caller owns every buffer, including one scratch area per direction, at any address and with
 * any prior contents, which may be reused for any number of calls, one call at a time. Calls
 * with separate scratch areas and destinations may run at the same time.
 * slotpack_decompress_block_checked is safe on any bytes; the other functions trust their
 * pointers, the room they are given and the blocks they read. */
#ifndef SLOTPACK_SLOTPACK_H
#define SLOTPACK_SLOTPACK_H

#include <slotpack/api.h>
#include <slotpack/version.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags in byte 0 of a block header. */
#define SLOTPACK_BLOCK_COMPRESSED 0x01  /* payload is compressed, not stored */
#define SLOTPACK_BLOCK_LONG_HEADER 0x02 /* 9-byte header with 32-bit sizes */
#define SLOTPACK_BLOCK_MARKER 0x04      /* always set by slotpack_compress_block */

/* Scratch area sizes in bytes, the same values as slotpack_block_setting(1) and (2). */
#define SLOTPACK_COMPRESS_SCRATCH_SIZE 32784
#define SLOTPACK_DECOMPRESS_SCRATCH_SIZE 16400

/* The largest data that one block can hold (4 GiB less 244 bytes): its compressed size, header
 * and the room for data that does not compress included, must fit the header's 32-bit field.
 * Data of up to 215 bytes gets the 3-byte header, larger data the 9-byte one. */
#define SLOTPACK_MAX_BLOCK_SIZE 0xFFFFFF0Cu

/* Errors of slotpack_decompress_block_checked. */
#define SLOTPACK_BLOCK_ERROR_TRUNCATED (-1) /* block_size below the header or the stated size */
#define SLOTPACK_BLOCK_ERROR_DESTINATION_TOO_SMALL (-2) /* capacity below the decompressed size */
#define SLOTPACK_BLOCK_ERROR_CORRUPT (-3)               /* the block breaks a rule of the format */

/* The header size of the block at `block`: 9 when SLOTPACK_BLOCK_LONG_HEADER is set in its
 * first byte, else 3. Reads that one byte only, so that a reader can tell how many more header
 * bytes to fetch. */
static inline size_t slotpack_block_header_size_of(const void* block) {
    return (*(const unsigned char*)block & SLOTPACK_BLOCK_LONG_HEADER) != 0 ? 9 : 3;
}

/* The destination room that slotpack_compress_block needs for `size` data bytes: the header,
 * the data and 234 bytes for data that does not compress; never more than size + 243. The
 * macro is a constant expression, for buffers sized at compile time. */
#define SLOTPACK_COMPRESS_BOUND(size) (((size) <= 215 ? 3 : 9) + (size_t)(size) + 234)

static inline size_t slotpack_compress_bound(uint32_t size) {
    return SLOTPACK_COMPRESS_BOUND(size);
}

/* Compresses the `size` bytes at `source` into one block at `destination` and returns the
 * block size, header included; returns 0, writing nothing, when `size` is 0 or above
 * SLOTPACK_MAX_BLOCK_SIZE. Writes at most slotpack_compress_bound(size) bytes to
 * `destination`; bytes after the returned size may have been overwritten. Reads exactly
 * `size` bytes of `source`. `scratch` is a compression scratch area of
 * SLOTPACK_COMPRESS_SCRATCH_SIZE bytes at any address; its prior contents do not matter.
 * Nothing is checked: the pointers and the room are trusted. The output is fixed to the bit:
 * the same data always gives the same block, except that for 1 to 4 data bytes the block's
 * last 5 - size bytes are not written (no decoder reads them): clear the destination first
 * where the block must not carry what the buffer held before, as in a file. */
SLOTPACK_API uint32_t slotpack_compress_block(const void* source, void* destination, uint32_t size,
                                              void* scratch);

/* Compression levels: 1 (the default) is slotpack_compress_block's writer; levels 2 to 9 look
 * ahead before they take a match and make smaller blocks that also decode faster, at a lower
 * compression speed. SLOTPACK_COMPRESS_FAST_DECODE favours decoding speed over size: no match
 * of 3 bytes is written. The level is not recorded in the block; the decoders decode every
 * block that keeps the format's rules (docs/block-format.md), whichever writer made it. */
#define SLOTPACK_MIN_LEVEL 1
#define SLOTPACK_MAX_LEVEL 9
#define SLOTPACK_DEFAULT_LEVEL 1
#define SLOTPACK_COMPRESS_FAST_DECODE 1u

/* Compresses as slotpack_compress_block does, at `level` (below 1 counts as
 * SLOTPACK_DEFAULT_LEVEL, above 9 as 9), with `flags` 0 or SLOTPACK_COMPRESS_FAST_DECODE;
 * returns 0, writing nothing, for other flags. Level 1 without flags gives
 * slotpack_compress_block's block exactly. Same scratch area, same bound
 * (slotpack_compress_bound), same promises: each level's output, with and without fast decode,
 * is fixed to the bit. */
SLOTPACK_API uint32_t slotpack_compress_block_level(const void* source, void* destination,
                                                    uint32_t size, void* scratch, int level,
                                                    unsigned flags);

/* Decodes the block at `block` into `destination` and returns its decompressed size.
 * TRUSTS ITS BLOCK: it is meant for blocks that slotpack_compress_block or
 * slotpack_compress_block_level made, or any other writer that keeps the format's rules
 * (docs/block-format.md), and that nobody could change. It checks nothing; on damaged or hostile bytes it may read and write outside
 * its buffers. Use slotpack_decompress_block_checked for blocks from files, networks or anyone
 * else. On a valid block it reads the block and nothing beyond it, and writes exactly
 * slotpack_block_decompressed_size(block) bytes to `destination` and nothing beyond them.
 * `scratch` is a decompression scratch area of SLOTPACK_DECOMPRESS_SCRATCH_SIZE bytes at any
 * address. */
SLOTPACK_API uint32_t slotpack_decompress_block(const void* block, void* destination,
                                                void* scratch);

/* Decodes the block at `block`, of which `block_size` bytes may be read, into `destination`,
 * which has room for `capacity` bytes, and returns the decompressed size or one of the
 * SLOTPACK_BLOCK_ERROR_ values. Safe on any bytes whatsoever: it reads nothing outside
 * [block, block + block_size), writes nothing outside [destination, destination + capacity)
 * and the scratch area, and follows no slot left from an earlier call. Bytes after the block
 * within block_size are not read. On a block that keeps the format's rules (every block of
 * every level) it gives exactly what slotpack_decompress_block gives. After an error the destination holds
 * unspecified bytes within its capacity. `scratch` is a decompression scratch area of
 * SLOTPACK_DECOMPRESS_SCRATCH_SIZE bytes at any address. */
SLOTPACK_API int64_t slotpack_decompress_block_checked(const void* block, size_t block_size,
                                                       void* destination, size_t capacity,
                                                       void* scratch);

/* The size of the whole block at `block`, header included, and the number of bytes that it
 * decodes to, as its header states them. Each reads the header only: 3 bytes, or 9 when
 * SLOTPACK_BLOCK_LONG_HEADER is set in byte 0. */
SLOTPACK_API uint32_t slotpack_block_compressed_size(const void* block);
SLOTPACK_API uint32_t slotpack_block_decompressed_size(const void* block);

/* Settings by index: 1 the compression scratch size, 2 the decompression scratch size, 3 the
 * history buffer size (0); indexes 0 to 9 answer fixed values, any other index gives -1. */
SLOTPACK_API int32_t slotpack_block_setting(int32_t index);

/* The version of the library that the program runs with, as SLOTPACK_VERSION_STRING and
 * SLOTPACK_VERSION_NUMBER give it for the headers it was compiled with; a shared library may be
 * newer than the headers. The string is static. */
SLOTPACK_API const char* slotpack_version(void);
SLOTPACK_API unsigned slotpack_version_number(void);

#ifdef __cplusplus
}
#endif

#endif
