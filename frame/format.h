// The frame format's fixed numbers and its small pieces: the frame header, the block shape
// rules, the skippable frame and the seek index. docs/frame-format.md describes them byte by byte.
#pragma once

#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace slotpack::frame_format {

inline constexpr std::uint8_t MAGIC[4] = {0x53, 0x4C, 0x50, 0x9A};  // "SLP" 0x9A
inline constexpr std::uint8_t VERSION = 1;

inline constexpr std::uint8_t CONTENT_CHECKSUM = 0x01;
inline constexpr std::uint8_t BLOCK_CHECKSUM = 0x02;
inline constexpr std::uint8_t CONTENT_SIZE = 0x04;
// A seek index follows the frame directly; a reader that finds none there has a cut file.
inline constexpr std::uint8_t SEEK_INDEX = 0x08;
inline constexpr std::uint8_t KNOWN_FLAGS = 0x0F;

// Block size code c stands for FRAME_MIN_BLOCK_SIZE << c.
inline constexpr unsigned MAX_BLOCK_SIZE_CODE = 10;
static_assert((FRAME_MIN_BLOCK_SIZE << MAX_BLOCK_SIZE_CODE) == FRAME_MAX_BLOCK_SIZE);

// Everything from the magic through the header check: 8 bytes, 16 with the content size.
inline constexpr std::size_t HEADER_MIN = 8;
inline constexpr std::size_t HEADER_MAX = 16;
// The bytes read before the header's size is known: magic, version, flags, block size code.
inline constexpr std::size_t HEADER_PREFIX = 7;

inline constexpr std::uint8_t END_MARK = 0;
inline constexpr std::size_t BLOCK_CHECK_SIZE = 4;
inline constexpr std::size_t CONTENT_CHECK_SIZE = 8;

// A skippable frame: "SLP" and a byte 0xA0 to 0xAF, a 32-bit payload length, the payload.
// Readers pass over it; the low 4 bits of the magic's last byte say what it carries.
inline constexpr std::uint8_t SKIPPABLE_FIRST = 0xA0;
inline constexpr std::uint8_t SKIPPABLE_MASK = 0xF0;
inline constexpr std::size_t SKIPPABLE_HEADER = 8;
// The skippable frame that carries a seek index.
inline constexpr std::uint8_t INDEX_KIND = 0xAE;

// The seek index payload: one entry per block (its compressed size as its header states it,
// then its decompressed size), then the footer: entry count, the frame's flags byte, the
// XXH32 of everything from the first entry through the flags, and the footer magic.
inline constexpr std::size_t INDEX_ENTRY = 8;
inline constexpr std::size_t INDEX_FOOTER = 13;
inline constexpr std::uint8_t INDEX_MAGIC[4] = {0x53, 0x4C, 0x50, 0x49};  // "SLPI"
// The largest entry count whose payload length fits the skippable frame's 32-bit field.
inline constexpr std::uint64_t MAX_INDEX_ENTRIES = (0xFFFFFFFFu - INDEX_FOOTER) / INDEX_ENTRY;

// memcpy for counts that may be 0, where a pointer may then be null (the caller's empty buffer).
inline void copy_bytes(void* to, const void* from, std::size_t size) noexcept {
    if (size != 0) std::memcpy(to, from, size);
}

inline void store_le(std::uint8_t* p, std::uint64_t value, unsigned width) noexcept {
    for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t load_le(const std::uint8_t* p, unsigned width) noexcept {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

inline bool is_frame_magic(const std::uint8_t* p) noexcept { return std::memcmp(p, MAGIC, 4) == 0; }

inline bool is_skippable_magic(const std::uint8_t* p) noexcept {
    return std::memcmp(p, MAGIC, 3) == 0 && (p[3] & SKIPPABLE_MASK) == SKIPPABLE_FIRST;
}

// Whether the `size` (below 4) bytes at `p` begin a frame's or a skippable frame's magic: both
// start with "SLP".
inline bool begins_a_magic(const std::uint8_t* p, std::size_t size) noexcept {
    return std::memcmp(p, MAGIC, size) == 0;
}

// The code of a block size, or -1 when it is not a power of 2 from 64 KiB to 64 MiB.
int block_size_code(std::uint32_t block_size) noexcept;

inline std::size_t header_size(std::uint8_t flags) noexcept {
    return (flags & CONTENT_SIZE) ? HEADER_MAX : HEADER_MIN;
}

struct header {
    std::uint8_t flags = CONTENT_CHECKSUM;
    std::uint32_t block_size = FRAME_DEFAULT_BLOCK_SIZE;
    std::uint64_t content_size = 0;  // meaningful only with CONTENT_SIZE

    bool content_checksum() const noexcept { return (flags & CONTENT_CHECKSUM) != 0; }
    bool block_checksum() const noexcept { return (flags & BLOCK_CHECKSUM) != 0; }
    bool has_content_size() const noexcept { return (flags & CONTENT_SIZE) != 0; }
    bool seek_index() const noexcept { return (flags & SEEK_INDEX) != 0; }
    // The bytes after the blocks: the end mark and the content check.
    std::size_t trailer_size() const noexcept {
        return 1 + (content_checksum() ? CONTENT_CHECK_SIZE : 0);
    }
    std::size_t block_extra() const noexcept { return block_checksum() ? BLOCK_CHECK_SIZE : 0; }
};

// Writes the header, magic included, and returns its size. The block size must be valid.
std::size_t write_header(const header& h, std::uint8_t* out) noexcept;

// Reads a header whose first HEADER_PREFIX bytes are at `bytes`; the rest, up to
// header_size(flags), must follow. The magic is not looked at.
frame_result parse_header(const std::uint8_t* bytes, header& h) noexcept;

// Checks the block header at `block` (its first byte and then block_header_size_of bytes)
// against what the frame allows: the flags the writer emits, a decompressed size of 1 to the
// block size, a compressed size within the header and the compressor's bound.
bool block_shape_ok(const std::uint8_t* block, std::uint32_t block_size) noexcept;

// Whether a block's first byte can start a block (0 is the end mark, anything else is damage).
inline bool block_flags_ok(std::uint8_t flags) noexcept {
    return (flags & ~(BLOCK_COMPRESSED | BLOCK_LONG_HEADER)) == BLOCK_MARKER;
}

inline frame_result failure(frame_error error, std::uint64_t detail = 0) noexcept {
    frame_result r;
    r.error = error;
    r.detail = detail;
    return r;
}

// The footer of a seek index, as read from its 13 bytes.
struct index_footer {
    std::uint32_t entries = 0;
    std::uint8_t flags = 0;
    std::uint32_t check = 0;
};

void write_index_footer(const index_footer& footer, std::uint8_t* out) noexcept;
// False when the footer magic is not there.
bool read_index_footer(const std::uint8_t* bytes, index_footer& footer) noexcept;

inline void write_index_entry(std::uint8_t* out, std::uint32_t compressed,
                              std::uint32_t decompressed) noexcept {
    store_le(out, compressed, 4);
    store_le(out + 4, decompressed, 4);
}

}  // namespace slotpack::frame_format
