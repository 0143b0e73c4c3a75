// The block format's shared pieces: little-endian words, the slot hash, the block header.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <slotpack/block.h>

namespace slotpack {

// Reverses the byte order; compilers turn this into one instruction.
constexpr std::uint32_t byte_swap(std::uint32_t v) noexcept {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Little-endian value of the `width` (1 to 4) bytes at `p`.
inline std::uint32_t fetch_word(const std::uint8_t* p, unsigned width) noexcept {
    std::uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, width);
    } else {
        for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{p[i]} << (8 * i);
    }
    return value;
}

// The 4 bytes at `p` as a little-endian value: the load that every hot loop uses.
inline std::uint32_t fetch_word(const std::uint8_t* p) noexcept {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    if constexpr (std::endian::native == std::endian::big) value = byte_swap(value);
    return value;
}

// Writes the low `width` (1 to 4) bytes of `value` at `p`, little-endian.
inline void store_word(std::uint8_t* p, std::uint32_t value, unsigned width) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, width);
    } else {
        for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void store_word(std::uint8_t* p, std::uint32_t value) noexcept {
    if constexpr (std::endian::native == std::endian::big) value = byte_swap(value);
    std::memcpy(p, &value, 4);
}

// The 8 bytes at `p` as a little-endian value.
inline std::uint64_t fetch_double_word(const std::uint8_t* p) noexcept {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        value = (std::uint64_t{byte_swap(static_cast<std::uint32_t>(value))} << 32) |
                byte_swap(static_cast<std::uint32_t>(value >> 32));
    }
    return value;
}

inline void store_double_word(std::uint8_t* p, std::uint64_t value) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        value = (std::uint64_t{byte_swap(static_cast<std::uint32_t>(value))} << 32) |
                byte_swap(static_cast<std::uint32_t>(value >> 32));
    }
    std::memcpy(p, &value, 8);
}

inline constexpr unsigned SLOT_BITS = 12;
inline constexpr std::uint32_t SLOT_COUNT = 1u << SLOT_BITS;

// The slot number of a position from the word read there; only its low three bytes count.
constexpr std::uint32_t hash_word(std::uint32_t word) noexcept {
    return ((word >> 12) ^ word) & (SLOT_COUNT - 1);
}

inline constexpr std::size_t SHORT_HEADER_SIZE = 3;
inline constexpr std::size_t LONG_HEADER_SIZE = 9;
static_assert(block_header_size(1) == SHORT_HEADER_SIZE &&
              block_header_size(SHORT_HEADER_LIMIT) == SHORT_HEADER_SIZE &&
              block_header_size(SHORT_HEADER_LIMIT + 1) == LONG_HEADER_SIZE);
// A short header stores both sizes in a byte. Its largest block is all literals (tokens take
// fewer bytes than they stand for): the data, a control word per 31 of them, the header.
static_assert(SHORT_HEADER_SIZE + SHORT_HEADER_LIMIT + 4 * ((SHORT_HEADER_LIMIT + 30) / 31) <=
              0xFF);

struct block_header {
    std::size_t size;          // 3 or 9
    std::uint32_t compressed;  // the whole block, header included
    std::uint32_t decompressed;
    bool is_compressed;
};

// Reads the header at `block`: 3 bytes, or 9 when BLOCK_LONG_HEADER is set in byte 0.
inline block_header read_header(const std::uint8_t* block) noexcept {
    if (block_header_size_of(block) == LONG_HEADER_SIZE) {
        return {LONG_HEADER_SIZE, fetch_word(block + 1), fetch_word(block + 5),
                (block[0] & BLOCK_COMPRESSED) != 0};
    }
    return {SHORT_HEADER_SIZE, fetch_word(block + 1, 1), fetch_word(block + 2, 1),
            (block[0] & BLOCK_COMPRESSED) != 0};
}

// Writes the header for a block of `compressed` bytes in all holding `decompressed` data bytes.
// A 3-byte header is used when header_size says so; both sizes then fit in a byte.
inline void write_header(std::uint8_t* block, std::size_t header_size, bool is_compressed,
                         std::uint32_t compressed, std::uint32_t decompressed) noexcept {
    const std::uint8_t flags = BLOCK_MARKER | (is_compressed ? BLOCK_COMPRESSED : 0);
    if (header_size == LONG_HEADER_SIZE) {
        block[0] = flags | BLOCK_LONG_HEADER;
        store_word(block + 1, compressed);
        store_word(block + 5, decompressed);
    } else {
        block[0] = flags;
        store_word(block + 1, compressed, 1);
        store_word(block + 2, decompressed, 1);
    }
}

}  // namespace slotpack
