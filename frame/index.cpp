// Random access through the seek indexes.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <new>
#include <vector>

#include "batches.h"
#include "format.h"
#include "reading.h"

namespace slotpack {

using namespace frame_format;
using namespace frame_detail;

namespace {

// Whether the entry could describe a block of a frame with this block size.
bool entry_ok(std::uint32_t compressed, std::uint32_t decompressed, std::uint32_t block_size) {
    return decompressed != 0 && decompressed <= block_size && compressed >= 3 &&
           compressed <= compress_bound(decompressed);
}

// Hashes `size` bytes of the file at `offset` into `hash`, calling `each` on every chunk.
template <typename Each>
frame_error hash_bytes(const reader& in, std::uint64_t offset, std::uint64_t size,
                       XXH32_state_t& hash, Each each) {
    std::uint8_t chunk[INDEX_ENTRY * 4096];
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof chunk));
        if (const frame_error e = in.exactly(offset, chunk, n); e != frame_error::none) return e;
        XXH32_update(&hash, chunk, n);
        if (!each(chunk, n)) return frame_error::corrupt_index;
        offset += n;
        size -= n;
    }
    return frame_error::none;
}

}  // namespace

struct frame_index::state {
    struct frame_entry {
        std::uint8_t flags;
        std::uint32_t block_size;
        std::size_t first_block;
    };
    struct block_entry {
        std::uint64_t file_offset, content_offset;
        std::uint32_t compressed, decompressed;
        std::uint32_t frame;
    };
    std::vector<frame_entry> frames;
    std::vector<block_entry> blocks;
    frame_summary summary;

    frame_result load(const reader& in, std::uint64_t file_size);
    frame_result range(const reader& in, std::uint64_t offset, std::uint64_t length,
                       std::uint8_t* destination, std::size_t capacity) const;
};

frame_result frame_index::state::load(const reader& in, std::uint64_t file_size) {
    // The frames from the last back to the first, each with its blocks in order.
    struct found {
        header head;
        std::uint64_t start;
        std::vector<std::uint64_t> entries;  // compressed << 32 | decompressed
    };
    std::vector<found> backwards;
    for (std::uint64_t end = file_size; end > 0;) {
        if (end < SKIPPABLE_HEADER + INDEX_FOOTER) return failure(frame_error::no_index);
        std::uint8_t bytes[HEADER_MAX];
        index_footer f;
        if (const frame_error e = in.exactly(end - INDEX_FOOTER, bytes, INDEX_FOOTER);
            e != frame_error::none)
            return failure(e);
        if (!read_index_footer(bytes, f)) return failure(frame_error::no_index);
        std::uint8_t counted[5];
        std::memcpy(counted, bytes, 5);
        const std::uint64_t length = std::uint64_t{f.entries} * INDEX_ENTRY + INDEX_FOOTER;
        if ((f.flags & ~KNOWN_FLAGS) != 0 || (f.flags & SEEK_INDEX) == 0 ||
            f.entries > MAX_INDEX_ENTRIES || length + SKIPPABLE_HEADER > end)
            return failure(frame_error::corrupt_index);
        const std::uint64_t index_start = end - SKIPPABLE_HEADER - length;
        if (const frame_error e = in.exactly(index_start, bytes, SKIPPABLE_HEADER);
            e != frame_error::none)
            return failure(e);
        if (std::memcmp(bytes, MAGIC, 3) != 0 || bytes[3] != INDEX_KIND ||
            load_le(bytes + 4, 4) != length)
            return failure(frame_error::corrupt_index);

        found frame;
        frame.head.flags = f.flags;
        frame.entries.reserve(f.entries);
        XXH32_state_t hash;
        XXH32_reset(&hash, 0);
        std::uint64_t blocks_size = 0;
        const std::uint64_t extra = frame.head.block_extra();
        const frame_error e =
            hash_bytes(in, index_start + SKIPPABLE_HEADER, std::uint64_t{f.entries} * INDEX_ENTRY,
                       hash, [&](const std::uint8_t* chunk, std::size_t n) {
                           for (std::size_t i = 0; i < n; i += INDEX_ENTRY) {
                               const auto c = static_cast<std::uint32_t>(load_le(chunk + i, 4));
                               const auto d = static_cast<std::uint32_t>(load_le(chunk + i + 4, 4));
                               if (!entry_ok(c, d, FRAME_MAX_BLOCK_SIZE)) return false;
                               frame.entries.push_back(std::uint64_t{c} << 32 | d);
                               blocks_size += c + extra;
                           }
                           return true;
                       });
        if (e != frame_error::none) return failure(e);
        XXH32_update(&hash, counted, 5);
        if (XXH32_digest(&hash) != f.check) return failure(frame_error::corrupt_index);

        const std::uint64_t frame_size =
            header_size(f.flags) + blocks_size + frame.head.trailer_size();
        if (frame_size > index_start) return failure(frame_error::corrupt_index);
        frame.start = index_start - frame_size;
        if (const frame_error r = in.exactly(frame.start, bytes, header_size(f.flags));
            r != frame_error::none)
            return failure(r);
        if (!is_frame_magic(bytes)) return failure(frame_error::corrupt_index);
        if (const frame_result r = parse_header(bytes, frame.head); !r.ok()) return r;
        std::uint8_t end_mark = 1;
        if (const frame_error r = in.exactly(index_start - frame.head.trailer_size(), &end_mark, 1);
            r != frame_error::none)
            return failure(r);
        std::uint64_t content = 0;
        for (const std::uint64_t entry : frame.entries) {
            const auto d = static_cast<std::uint32_t>(entry);
            if (d > frame.head.block_size) return failure(frame_error::corrupt_index);
            content += d;
        }
        if (frame.head.flags != f.flags || end_mark != END_MARK ||
            (frame.head.has_content_size() && frame.head.content_size != content))
            return failure(frame_error::corrupt_index);
        end = frame.start;
        backwards.push_back(std::move(frame));
    }
    if (backwards.empty()) return failure(frame_error::no_index);

    frames.clear();
    blocks.clear();
    summary = frame_summary{};
    summary.content_checksum = summary.block_checksums = summary.content_size = true;
    summary.indexed = true;
    std::uint64_t content = 0;
    for (auto it = backwards.rbegin(); it != backwards.rend(); ++it) {
        const header& h = it->head;
        frames.push_back({h.flags, h.block_size, blocks.size()});
        std::uint64_t at = it->start + header_size(h.flags);
        for (const std::uint64_t entry : it->entries) {
            const auto c = static_cast<std::uint32_t>(entry >> 32);
            const auto d = static_cast<std::uint32_t>(entry);
            blocks.push_back({at, content, c, d, static_cast<std::uint32_t>(frames.size() - 1)});
            at += c + h.block_extra();
            content += d;
        }
        if (summary.frames++ == 0) summary.block_size = h.block_size;
        summary.content_checksum &= h.content_checksum();
        summary.block_checksums &= h.block_checksum();
        summary.content_size &= h.has_content_size();
    }
    summary.blocks = blocks.size();
    summary.compressed = file_size;
    summary.original = content;
    return {};
}

frame_result frame_index::state::range(const reader& in, std::uint64_t offset, std::uint64_t length,
                                       std::uint8_t* destination, std::size_t capacity) const {
    if (offset > summary.original || length > summary.original - offset)
        return failure(frame_error::range_past_end);
    if (length > capacity) return failure(frame_error::destination_too_small);
    frame_result done;
    done.size = length;
    if (length == 0) return done;
    // The first block that ends after `offset`.
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(blocks.begin(), blocks.end(), offset,
                         [](std::uint64_t value, const block_entry& b) {
                             return value < b.content_offset + b.decompressed;
                         }) -
        blocks.begin());
    byte_buffer block, data;
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(DECOMPRESS_SCRATCH_SIZE);
    const std::uint64_t end = offset + length;
    for (; i < blocks.size() && blocks[i].content_offset < end; ++i) {
        const block_entry& b = blocks[i];
        const frame_entry& f = frames[b.frame];
        const std::uint64_t number = i - f.first_block + 1;
        const std::size_t extra = (f.flags & BLOCK_CHECKSUM) ? BLOCK_CHECK_SIZE : 0;
        std::uint8_t* bytes = block.reserve(std::size_t{b.compressed} + extra);
        if (const frame_error e = in.exactly(b.file_offset, bytes, b.compressed + extra);
            e != frame_error::none)
            return failure(e);
        if (!block_shape_ok(bytes, f.block_size) || block_compressed_size(bytes) != b.compressed ||
            block_decompressed_size(bytes) != b.decompressed)
            return failure(frame_error::corrupt_block, number);
        // A block wholly inside the range is decoded in place; the ends go through a buffer.
        const std::uint64_t from = std::max(offset, b.content_offset);
        const std::uint64_t to = std::min(end, b.content_offset + b.decompressed);
        const bool whole = from == b.content_offset && to == b.content_offset + b.decompressed;
        std::uint8_t* out = whole ? destination + (from - offset) : data.reserve(b.decompressed);
        const std::int64_t got =
            decompress_block_checked(bytes, b.compressed, out, b.decompressed, scratch.get());
        if (got != static_cast<std::int64_t>(b.decompressed))
            return failure(frame_error::corrupt_block, number);
        if (extra != 0 &&
            XXH32(out, b.decompressed, 0) != load_le(bytes + b.compressed, BLOCK_CHECK_SIZE))
            return failure(frame_error::block_checksum, number);
        if (!whole)
            copy_bytes(destination + (from - offset), out + (from - b.content_offset), to - from);
    }
    return done;
}

frame_index::frame_index() noexcept = default;
frame_index::~frame_index() = default;
frame_index::frame_index(frame_index&&) noexcept = default;
frame_index& frame_index::operator=(frame_index&&) noexcept = default;

frame_result frame_index::read(const void* file, std::size_t size) noexcept {
    memory_file memory{static_cast<const std::uint8_t*>(file), size};
    return read(&read_memory, &memory, size);
}

frame_result frame_index::read(frame_read_function read, void* context,
                               std::uint64_t file_size) noexcept {
    try {
        if (!state_) state_ = std::make_unique<state>();
        const frame_result r = state_->load(reader{read, context}, file_size);
        if (!r.ok()) state_.reset();
        return r;
    } catch (const std::bad_alloc&) {
        state_.reset();
        return failure(frame_error::out_of_memory);
    }
}

const frame_summary& frame_index::summary() const noexcept {
    static const frame_summary empty{};
    return state_ ? state_->summary : empty;
}

frame_result frame_index::decompress_range(const void* file, std::size_t size, std::uint64_t offset,
                                           std::uint64_t length, void* destination,
                                           std::size_t capacity) const noexcept {
    memory_file memory{static_cast<const std::uint8_t*>(file), size};
    return decompress_range(&read_memory, &memory, offset, length, destination, capacity);
}

frame_result frame_index::decompress_range(frame_read_function read, void* context,
                                           std::uint64_t offset, std::uint64_t length,
                                           void* destination, std::size_t capacity) const noexcept {
    if (!state_) return failure(frame_error::no_index);
    try {
        return state_->range(reader{read, context}, offset, length,
                             static_cast<std::uint8_t*>(destination), capacity);
    } catch (const std::bad_alloc&) {
        return failure(frame_error::out_of_memory);
    }
}

}  // namespace slotpack
