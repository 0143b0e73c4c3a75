// The entry points: scratch areas, headers, and the choice between a stored and a compressed
// payload.
#include <slotpack/block.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "compress_core.h"
#include "compress_lazy.h"
#include "decompress_core.h"
#include "format.h"

namespace slotpack {
namespace {

// A scratch area starts at the caller's address with its three low bits cleared, plus 8: 1 to
// 8 bytes in. There lies history_count, then 4 bytes never touched, then the table, on an
// 8-byte boundary.
struct scratch_layout {
    std::uint8_t* history_count;
    std::uint8_t* table;
};

// The table starts at most this many bytes after the caller's address: up to 8 to the aligned
// start, then history_count and the 4 bytes after it. An area is that and its table.
inline constexpr std::size_t SCRATCH_TABLE_OFFSET_MAX = 16;
static_assert(COMPRESS_SCRATCH_SIZE ==
              SCRATCH_TABLE_OFFSET_MAX + MATCH_TABLE_WORDS * sizeof(std::uint32_t));
static_assert(DECOMPRESS_SCRATCH_SIZE == SCRATCH_TABLE_OFFSET_MAX + POSITION_TABLE_BYTES);

// No history is kept between blocks: the history buffer takes no room.
inline constexpr std::int32_t HISTORY_BUFFER_SIZE = 0;

// The largest block fills the header's 32-bit compressed size exactly.
static_assert(compress_bound(MAX_BLOCK_SIZE) == 0xFFFFFFFFu);

inline scratch_layout layout(void* scratch) noexcept {
    auto* base = static_cast<std::uint8_t*>(scratch);
    const auto offset = 8 - (reinterpret_cast<std::uintptr_t>(scratch) & 7);
    return {base + offset, base + offset + 8};
}

// No history is kept between blocks, so the count is always left at 0.
inline void clear_history(const scratch_layout& area) noexcept {
    std::memset(area.history_count, 0, 4);
}

// Copies the data of a stored block. The C library's copy of some tens of KB to a few MB runs
// many times slower when the destination lies 1 to 31 bytes past the source modulo 4096 (the
// loads then seem to depend on the stores just made); blocks sit 3 or 9 bytes past their data
// often enough. A backward copy in 32-byte pieces keeps loads clear of the recent stores.
inline void copy_stored(std::uint8_t* destination, const std::uint8_t* source,
                        std::size_t count) noexcept {
    const auto delta =
        (reinterpret_cast<std::uintptr_t>(destination) - reinterpret_cast<std::uintptr_t>(source)) &
        4095;
    if (delta == 0 || delta > 31 || count < 2048 || count >= (std::size_t{2} << 20)) {
        std::memcpy(destination, source, count);
        return;
    }
    std::size_t i = count;
    while (i >= 32) {
        i -= 32;
        std::uint8_t piece[32];
        std::memcpy(piece, source + i, 32);
        std::memcpy(destination + i, piece, 32);
    }
    std::memcpy(destination, source, i);
}

// The header, the payload that `write` makes behind it, or a stored block when it gives up.
template <class Write>
std::uint32_t write_block(const void* source, void* destination, std::uint32_t size,
                          void* scratch, Write write) noexcept {
    // Larger data would overflow the header's 32-bit compressed size.
    if (size == 0 || size > MAX_BLOCK_SIZE) return 0;
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    const scratch_layout area = layout(scratch);
    std::memset(area.table, 0, MATCH_TABLE_WORDS * 4);

    const std::size_t header = block_header_size(size);
    const std::uint32_t payload = write(src, dst + header, size, area.table);
    const bool compressed = payload != 0;
    if (!compressed) copy_stored(dst + header, src, size);
    const auto block_size = static_cast<std::uint32_t>(header + (compressed ? payload : size));

    clear_history(area);
    write_header(dst, header, compressed, block_size, size);
    return block_size;
}

}  // namespace

std::uint32_t compress_block(const void* source, void* destination, std::uint32_t size,
                             void* scratch) noexcept {
    return write_block(source, destination, size, scratch,
                       [](const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                          std::uint8_t* table) { return compress_core(src, dst, n, table); });
}

std::uint32_t compress_block_level(const void* source, void* destination, std::uint32_t size,
                                   void* scratch, int level, unsigned flags) noexcept {
    if ((flags & ~COMPRESS_FAST_DECODE) != 0) return 0;
    if (level < MIN_LEVEL) level = DEFAULT_LEVEL;
    if (level > MAX_LEVEL) level = MAX_LEVEL;
    const bool fast_decode = (flags & COMPRESS_FAST_DECODE) != 0;
    if (level == 1 && !fast_decode) return compress_block(source, destination, size, scratch);
    const lazy_plan plan = level_plan(level, fast_decode);
    return write_block(source, destination, size, scratch,
                       [&plan](const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                               std::uint8_t* table) { return compress_lazy(src, dst, n, table, plan); });
}

std::uint32_t decompress_block(const void* block, void* destination, void* scratch) noexcept {
    const auto* in = static_cast<const std::uint8_t*>(block);
    auto* out = static_cast<std::uint8_t*>(destination);
    const scratch_layout area = layout(scratch);
    const block_header header = read_header(in);

    if (header.is_compressed) {
        // The block's end bounds the decoder's wide copies; it checks nothing against it.
        decompress_core<false>(in + header.size, in + header.compressed, out, header.decompressed,
                               area.table);
    } else {
        copy_stored(out, in + header.size, header.decompressed);
    }
    clear_history(area);
    return header.decompressed;
}

std::int64_t decompress_block_checked(const void* block, std::size_t block_size, void* destination,
                                      std::size_t capacity, void* scratch) noexcept {
    const auto* in = static_cast<const std::uint8_t*>(block);
    auto* out = static_cast<std::uint8_t*>(destination);

    if (block_size < 1) [[unlikely]]
        return BLOCK_ERROR_TRUNCATED;
    if (block_size < block_header_size_of(in)) [[unlikely]]
        return BLOCK_ERROR_TRUNCATED;
    const block_header header = read_header(in);
    if (header.compressed > block_size) [[unlikely]]
        return BLOCK_ERROR_TRUNCATED;
    if (header.compressed < header.size || header.decompressed == 0) [[unlikely]]
        return BLOCK_ERROR_CORRUPT;
    if (header.decompressed > capacity) [[unlikely]]
        return BLOCK_ERROR_DESTINATION_TOO_SMALL;

    const std::uint8_t* payload = in + header.size;
    const std::size_t payload_size = header.compressed - header.size;
    const scratch_layout area = layout(scratch);
    std::int64_t result;
    if (header.is_compressed) {
        // Slots left by an earlier call must read as empty.
        std::memset(area.table, 0, POSITION_TABLE_BYTES);
        result = decompress_core<true>(payload, payload + payload_size, out, header.decompressed,
                                       area.table);
    } else if (payload_size != header.decompressed) [[unlikely]] {
        result = BLOCK_ERROR_CORRUPT;
    } else {
        copy_stored(out, payload, payload_size);
        result = header.decompressed;
    }
    clear_history(area);
    return result;
}

std::uint32_t block_compressed_size(const void* block) noexcept {
    return read_header(static_cast<const std::uint8_t*>(block)).compressed;
}

std::uint32_t block_decompressed_size(const void* block) noexcept {
    return read_header(static_cast<const std::uint8_t*>(block)).decompressed;
}

std::int32_t block_setting(std::int32_t index) noexcept {
    constexpr std::int32_t settings[] = {
        0, COMPRESS_SCRATCH_SIZE, DECOMPRESS_SCRATCH_SIZE, HISTORY_BUFFER_SIZE, 1, 1, 0, 1, 3, 0};
    const auto i = static_cast<std::uint32_t>(index);
    return i < std::size(settings) ? settings[i] : -1;
}

}  // namespace slotpack
