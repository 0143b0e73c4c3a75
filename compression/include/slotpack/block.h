// slotpack: block compression whose matches name one of 4096 hash slots instead of a distance.
//
// A block is a 3- or 9-byte header followed by the data as it is (a stored block) or by a
// compressed payload. Every block stands alone: nothing of one block carries over to the next.
// The library allocates nothing, does no I/O and keeps no state: the caller owns every buffer,
// including one scratch area per direction, which may be reused for any number of calls, one
// call at a time. Calls with separate scratch areas and destinations may run at the same time.
#pragma once

#include <slotpack/api.h>
#include <slotpack/version.h>

#include <cstddef>
#include <cstdint>

namespace slotpack {

// Flags in byte 0 of a block header.
inline constexpr std::uint8_t BLOCK_COMPRESSED = 0x01;   // payload is compressed, not stored
inline constexpr std::uint8_t BLOCK_LONG_HEADER = 0x02;  // 9-byte header with 32-bit sizes
inline constexpr std::uint8_t BLOCK_MARKER = 0x04;       // always set by compress_block

// Scratch area sizes in bytes, the same values as block_setting(1) and block_setting(2).
inline constexpr std::size_t COMPRESS_SCRATCH_SIZE = 32784;
inline constexpr std::size_t DECOMPRESS_SCRATCH_SIZE = 16400;

// Data of up to this many bytes gets the 3-byte header; larger data the 9-byte one.
inline constexpr std::uint32_t SHORT_HEADER_LIMIT = 215;

// The largest data that one block can hold: its compressed size, header and the room for data
// that does not compress included, must fit the header's 32-bit field.
inline constexpr std::uint32_t MAX_BLOCK_SIZE = 0xFFFFFFFFu - 9 - 234;

// The header size that compress_block uses for `size` data bytes.
constexpr std::size_t block_header_size(std::uint32_t size) noexcept {
    return size <= SHORT_HEADER_LIMIT ? 3 : 9;
}

// The header size of the block at `block`: 9 when BLOCK_LONG_HEADER is set in its first byte,
// else 3. Reads that one byte only, so a reader can tell how many more header bytes to fetch.
inline std::size_t block_header_size_of(const void* block) noexcept {
    return (*static_cast<const unsigned char*>(block) & BLOCK_LONG_HEADER) != 0 ? 9 : 3;
}

// The destination room that compress_block needs for `size` data bytes: the header, the data
// and 234 bytes for data that does not compress. Never more than size + 243.
constexpr std::size_t compress_bound(std::uint32_t size) noexcept {
    return block_header_size(size) + std::size_t{size} + 234;
}

// Compresses the `size` bytes at `source` into one block at `destination` and returns the block
// size, header included; returns 0, writing nothing, when `size` is 0 or above MAX_BLOCK_SIZE.
// Writes at most compress_bound(size) bytes to `destination`; bytes after the returned size may
// have been overwritten. Reads exactly `size` bytes of `source`. `scratch` is a compression
// scratch area of COMPRESS_SCRATCH_SIZE bytes at any address; its prior contents do not matter.
// Nothing is checked: the pointers and the room are trusted. The output is fixed to the bit:
// the same data always gives the same block, except that for 1 to 4 data bytes the block's last
// 5 - size bytes are not written (no decoder reads them): clear the destination first where
// the block must not carry what the buffer held before, as in a file.
SLOTPACK_API std::uint32_t compress_block(const void* source, void* destination, std::uint32_t size,
                                          void* scratch) noexcept;

// Compression levels. Level 1, the default, is compress_block's greedy writer; levels 2 to 9
// look ahead before they take a match, and make smaller blocks that also decode faster, at a
// lower compression speed. COMPRESS_FAST_DECODE favours decoding speed over size: no match of
// 3 bytes is written, since three literals decode faster. The level is not recorded: nothing is
// needed to read a block but the block.
//
// The decoders decode every block that keeps the format's rules (docs/block-format.md), not
// only the greedy writer's. A writer chooses, at each position from 4 on, a literal or, where
// the position's slot offers a candidate, a match of 3 bytes or more on it, ending 8 or more
// bytes before the end of the data; where runs go, in multiples of 4 ending 7 or more bytes
// before the end; and whether a block is stored. It cannot choose the candidate: a match copies
// from the newest position entered under its slot, which must lie 4 or more bytes back, and
// which positions are entered follows from the items (every literal from position 4 on and the
// first position of every match).
inline constexpr int MIN_LEVEL = 1;
inline constexpr int MAX_LEVEL = 9;
inline constexpr int DEFAULT_LEVEL = 1;
inline constexpr unsigned COMPRESS_FAST_DECODE = 1;

// Compresses as compress_block does, at `level` (below 1 counts as DEFAULT_LEVEL, above 9 as 9),
// with `flags` 0 or COMPRESS_FAST_DECODE; returns 0, writing nothing, for other flags. Level 1
// without flags gives compress_block's block exactly. Same scratch area, same bound
// (compress_bound), same promises: each level's output, with and without fast decode, is fixed
// to the bit. Compression speed falls with the level (the README gives the figures).
SLOTPACK_API std::uint32_t compress_block_level(const void* source, void* destination,
                                                std::uint32_t size, void* scratch, int level,
                                                unsigned flags = 0) noexcept;

// Decodes the block at `block` into `destination` and returns its decompressed size.
// TRUSTS ITS BLOCK: it is meant for blocks that compress_block or compress_block_level made, or
// any other writer that keeps the format's rules, and that nobody could change. It checks nothing; on damaged or hostile bytes it may read and write outside its
// buffers. Use decompress_block_checked for blocks from files, networks or anyone else.
// On a valid block it reads the block and nothing beyond it, writes exactly
// block_decompressed_size(block) bytes to `destination` and nothing beyond them.
// `scratch` is a decompression scratch area of DECOMPRESS_SCRATCH_SIZE bytes at any address.
SLOTPACK_API std::uint32_t decompress_block(const void* block, void* destination,
                                            void* scratch) noexcept;

// Errors of decompress_block_checked.
enum block_error : std::int64_t {
    BLOCK_ERROR_TRUNCATED = -1,              // block_size is below the header or the stated size
    BLOCK_ERROR_DESTINATION_TOO_SMALL = -2,  // capacity is below the decompressed size
    BLOCK_ERROR_CORRUPT = -3,                // the block breaks a rule of the format
};

// Decodes the block at `block`, of which `block_size` bytes may be read, into `destination`,
// which has room for `capacity` bytes, and returns the decompressed size, or a block_error.
// Safe on any bytes whatsoever: it reads nothing outside [block, block + block_size), writes
// nothing outside [destination, destination + capacity) and the scratch area, and follows no
// slot left from an earlier call. Bytes after the block within block_size are not read. On a
// block that keeps the format's rules (every block of every level) it gives exactly what
// decompress_block gives. After an error
// the destination holds unspecified bytes within its capacity.
// `scratch` is a decompression scratch area of DECOMPRESS_SCRATCH_SIZE bytes at any address.
SLOTPACK_API std::int64_t decompress_block_checked(const void* block, std::size_t block_size,
                                                   void* destination, std::size_t capacity,
                                                   void* scratch) noexcept;

// The size of the whole block at `block`, header included, as its header states it.
// Reads the header only: 3 bytes, or 9 when BLOCK_LONG_HEADER is set in byte 0.
SLOTPACK_API std::uint32_t block_compressed_size(const void* block) noexcept;

// The number of bytes that the block at `block` decodes to, as its header states it.
// Reads the header only: 3 bytes, or 9 when BLOCK_LONG_HEADER is set in byte 0.
SLOTPACK_API std::uint32_t block_decompressed_size(const void* block) noexcept;

// Settings by index: 1 the compression scratch size, 2 the decompression scratch size, 3 the
// history buffer size (0); indexes 0 to 9 answer fixed values, any other index gives -1.
SLOTPACK_API std::int32_t block_setting(std::int32_t index) noexcept;

// The version of the library that the program runs with, as SLOTPACK_VERSION_STRING and
// SLOTPACK_VERSION_NUMBER give it for the headers it was compiled with; a shared library may be
// newer than the headers. The string is static.
SLOTPACK_API const char* version() noexcept;
SLOTPACK_API unsigned version_number() noexcept;

}  // namespace slotpack
