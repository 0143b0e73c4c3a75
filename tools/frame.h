// The frame: how a stream of blocks is laid out in a file.
//
//   magic (4) | version (1) | flags (1) | block size code (1) | [content size (8)] | header check
//   (1) blocks, each followed by the XXH32 of its decoded bytes when FRAME_BLOCK_CHECKSUM is set
//   end mark (one zero byte) | [XXH64 of the content (8)]
//
// All numbers are little-endian. docs/frame-format.md describes it byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace slotpack::tool {

inline constexpr std::uint8_t FRAME_MAGIC[4] = {0x53, 0x4C, 0x50, 0x9A};  // "SLP" 0x9A
inline constexpr std::uint8_t FRAME_VERSION = 1;

inline constexpr std::uint8_t FRAME_CONTENT_CHECKSUM = 0x01;
inline constexpr std::uint8_t FRAME_BLOCK_CHECKSUM = 0x02;
inline constexpr std::uint8_t FRAME_CONTENT_SIZE = 0x04;
inline constexpr std::uint8_t FRAME_KNOWN_FLAGS = 0x07;

// Block size code c stands for 64 KiB << c: 64 KiB to 64 MiB.
inline constexpr unsigned MAX_BLOCK_SIZE_CODE = 10;
inline constexpr std::uint32_t MIN_BLOCK_SIZE = std::uint32_t{64} << 10;
inline constexpr std::uint32_t MAX_BLOCK_SIZE = MIN_BLOCK_SIZE << MAX_BLOCK_SIZE_CODE;
inline constexpr std::uint32_t DEFAULT_BLOCK_SIZE = std::uint32_t{1} << 20;

// Everything from the magic through the header check.
inline constexpr std::size_t FRAME_HEADER_MIN = 8;
inline constexpr std::size_t FRAME_HEADER_MAX = 16;

inline constexpr std::uint8_t END_MARK = 0;

struct frame_header {
    std::uint8_t flags = FRAME_CONTENT_CHECKSUM;
    std::uint32_t block_size = DEFAULT_BLOCK_SIZE;
    std::uint64_t content_size = 0;  // meaningful only with FRAME_CONTENT_SIZE

    bool content_checksum() const { return (flags & FRAME_CONTENT_CHECKSUM) != 0; }
    bool block_checksum() const { return (flags & FRAME_BLOCK_CHECKSUM) != 0; }
    bool has_content_size() const { return (flags & FRAME_CONTENT_SIZE) != 0; }
};

// The code of a block size, or nothing when the size is not a power of two from 64 KiB to 64 MiB.
std::optional<unsigned> block_size_code(std::uint32_t block_size);

// The header's size on the wire: 8 bytes, 16 with the content size.
std::size_t frame_header_size(std::uint8_t flags);

// Writes the header, magic included, and returns its size.
std::size_t write_frame_header(const frame_header& header, std::uint8_t* out);

// Reads a header whose first 7 bytes (magic, version, flags, code) are at `bytes`; the rest,
// up to frame_header_size(flags), must follow. Returns an error text for the user on failure.
std::optional<std::string> parse_frame_header(const std::uint8_t* bytes, frame_header& header);

// The header check: the second byte of the XXH32 of the bytes from the version up to it.
std::uint8_t header_check(const std::uint8_t* from_version, std::size_t size);

inline void store_le(std::uint8_t* p, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t load_le(const std::uint8_t* p, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

}  // namespace slotpack::tool
