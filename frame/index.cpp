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

// The index of a file, kept compact: 8 bytes per block (its entry as the file stores it), 24
// per frame, and every MARK_EVERY blocks a mark of where that block starts in the file and in
// the content. That is no more than the seek indexes take in the file, whatever its shape.
struct frame_index::state {
    struct frame_entry {
        std::uint64_t start;        // of its magic in the file
        std::uint64_t first_block;  // of the file's blocks, counted from 0
        std::uint8_t flags;
        std::uint8_t block_size_code;
        std::uint32_t block_size() const { return FRAME_MIN_BLOCK_SIZE << block_size_code; }
        std::size_t block_extra() const { return (flags & BLOCK_CHECKSUM) ? BLOCK_CHECK_SIZE : 0; }
    };
    struct mark {
        std::uint64_t file_offset, content_offset;
    };
    static constexpr std::size_t MARK_EVERY = 64;

    std::vector<frame_entry> frames;
    std::vector<std::uint64_t> entries;  // per block: compressed << 32 | decompressed
    std::vector<mark> marks;             // of blocks 0, MARK_EVERY, 2 * MARK_EVERY, ...
    frame_summary summary;
    // The last block decoded for a range that covered a part of it, so that ranges read in
    // order decode each block once.
    mutable byte_buffer last_data;
    mutable std::uint64_t last_block = UINT64_MAX;

    static std::uint32_t compressed_of(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }
    static std::uint32_t decompressed_of(std::uint64_t entry) { return static_cast<std::uint32_t>(entry); }

    frame_result load(const reader& in, std::uint64_t file_size);
    frame_result range(const reader& in, std::uint64_t offset, std::uint64_t length,
                       std::uint8_t* destination, std::size_t capacity) const;

    // Block i of the file, with where it starts in the file and in the content and the frame
    // that it belongs to; walked forward from the block that holds a content offset.
    struct cursor {
        const state& s;
        std::uint64_t i = 0, file_at = 0, content_at = 0;
        std::size_t f = 0;

        // At the block that holds `offset`, which must lie below the content's size.
        cursor(const state& owner, std::uint64_t offset);
        std::uint32_t compressed() const { return compressed_of(s.entries[i]); }
        std::uint32_t decompressed() const { return decompressed_of(s.entries[i]); }
        const frame_entry& frame() const { return s.frames[f]; }
        // Moves to block i + 1: into the next frame that has blocks when block i ends its frame.
        void step();
    };
};

frame_index::state::cursor::cursor(const state& owner, std::uint64_t offset) : s(owner) {
    // From the last mark at or before `offset` forward to the block that holds it.
    const auto m = std::upper_bound(s.marks.begin(), s.marks.end(), offset,
                                    [](std::uint64_t value, const mark& k) {
                                        return value < k.content_offset;
                                    }) -
                   1;
    i = static_cast<std::uint64_t>(m - s.marks.begin()) * MARK_EVERY;
    file_at = m->file_offset;
    content_at = m->content_offset;
    f = static_cast<std::size_t>(
        std::upper_bound(s.frames.begin(), s.frames.end(), i,
                         [](std::uint64_t value, const frame_entry& e) {
                             return value < e.first_block;
                         }) -
        s.frames.begin() - 1);
    while (content_at + decompressed() <= offset) step();
}

void frame_index::state::cursor::step() {
    file_at += compressed() + frame().block_extra();
    content_at += decompressed();
    ++i;
    if (f + 1 < s.frames.size() && s.frames[f + 1].first_block == i) {
        while (f + 1 < s.frames.size() && s.frames[f + 1].first_block == i) ++f;
        file_at = s.frames[f].start + header_size(s.frames[f].flags);
    }
}

namespace {

// Checks every block header of the frame whose blocks start at `at` in the file against the
// entries [first, last) that its index gives: an index whose sums hold but whose entries do
// not match their blocks would make a range read give other bytes than the frame holds. Each
// call of the caller's function reads the headers that lie within a page of the first one it
// wants, and no further than the last of them: one call per block for large blocks, a few bytes
// each, and one for many small blocks.
constexpr std::size_t PAGE = 4096;
constexpr std::size_t LONGEST_HEADER = block_header_size(MAX_BLOCK_SIZE);

// Moves `ahead` and `ahead_at` past the blocks whose headers end within a page of `from` (one
// block at least) and gives the end of the last of those headers.
std::uint64_t page_end(const std::uint64_t*& ahead, const std::uint64_t* last,
                       std::uint64_t& ahead_at, std::uint64_t from, const header& h) {
    std::uint64_t end = ahead_at + LONGEST_HEADER;
    while (ahead != last && ahead_at + LONGEST_HEADER - from <= PAGE) {
        end = ahead_at + LONGEST_HEADER;
        ahead_at += (*ahead >> 32) + h.block_extra();
        ++ahead;
    }
    return end;
}

frame_error check_blocks(const reader& in, std::uint64_t at, const std::uint64_t* first,
                         const std::uint64_t* last, const header& h) {
    // The pages that the loop reads are told to the caller's advice first, so that a reader
    // with slow requests can fetch them together.
    if (in.advise != nullptr) {
        const std::uint64_t* ahead = first;
        for (std::uint64_t ahead_at = at; ahead != last;) {
            const std::uint64_t from = ahead_at;
            const std::uint64_t end = page_end(ahead, last, ahead_at, from, h);
            in.advise(in.context, from, static_cast<std::size_t>(end - from));
        }
    }
    std::uint8_t page[PAGE];
    std::uint64_t page_start = 0;
    std::size_t page_size = 0;
    const std::uint64_t* ahead = first;  // the first block whose header is not in the page
    std::uint64_t ahead_at = at;
    for (const std::uint64_t* entry = first; entry != last; ++entry) {
        if (entry == ahead) {
            // The headers from here that end within a page; a block header is at most
            // LONGEST_HEADER bytes, and the end mark and the index follow the last block, so
            // they are there.
            const std::uint64_t end = page_end(ahead, last, ahead_at, at, h);
            const std::int64_t got = in.some(at, page, static_cast<std::size_t>(end - at));
            if (got < 0) return frame_error::read_failed;
            page_start = at;
            page_size = static_cast<std::size_t>(got);
        }
        const std::size_t in_page = static_cast<std::size_t>(at - page_start);
        if (page_size <= in_page || page_size - in_page < block_header_size_of(page + in_page))
            return frame_error::truncated;
        const std::uint8_t* bytes = page + in_page;
        const auto compressed = static_cast<std::uint32_t>(*entry >> 32);
        if (!block_shape_ok(bytes, h.block_size) || block_compressed_size(bytes) != compressed ||
            block_decompressed_size(bytes) != static_cast<std::uint32_t>(*entry))
            return frame_error::corrupt_index;
        at += compressed + h.block_extra();
    }
    return frame_error::none;
}

}  // namespace

frame_result frame_index::state::load(const reader& in, std::uint64_t file_size) {
    frames.clear();
    entries.clear();
    marks.clear();
    last_block = UINT64_MAX;
    std::vector<std::uint32_t> counts;  // the entries of each frame
    // The frames from the last back to the first; `entries` holds the frames' entries in that
    // order too, each frame's in its own order, and is turned round at the end.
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

        header h;
        h.flags = f.flags;
        const std::size_t first = entries.size();
        XXH32_state_t hash;
        XXH32_reset(&hash, 0);
        std::uint64_t blocks_size = 0, content = 0;
        const std::uint64_t extra = h.block_extra();
        const frame_error e =
            hash_bytes(in, index_start + SKIPPABLE_HEADER, std::uint64_t{f.entries} * INDEX_ENTRY,
                       hash, [&](const std::uint8_t* chunk, std::size_t n) {
                           for (std::size_t i = 0; i < n; i += INDEX_ENTRY) {
                               const auto c = static_cast<std::uint32_t>(load_le(chunk + i, 4));
                               const auto d = static_cast<std::uint32_t>(load_le(chunk + i + 4, 4));
                               if (!entry_ok(c, d, FRAME_MAX_BLOCK_SIZE)) return false;
                               entries.push_back(std::uint64_t{c} << 32 | d);
                               blocks_size += c + extra;
                               content += d;
                           }
                           return true;
                       });
        if (e != frame_error::none) return failure(e);
        XXH32_update(&hash, counted, 5);
        if (XXH32_digest(&hash) != f.check) return failure(frame_error::corrupt_index);

        const std::uint64_t frame_size = header_size(f.flags) + blocks_size + h.trailer_size();
        if (frame_size > index_start) return failure(frame_error::corrupt_index);
        const std::uint64_t start = index_start - frame_size;
        if (const frame_error r = in.exactly(start, bytes, header_size(f.flags));
            r != frame_error::none)
            return failure(r);
        if (!is_frame_magic(bytes)) return failure(frame_error::corrupt_index);
        if (const frame_result r = parse_header(bytes, h); !r.ok()) return r;
        std::uint8_t end_mark = 1;
        if (const frame_error r = in.exactly(index_start - h.trailer_size(), &end_mark, 1);
            r != frame_error::none)
            return failure(r);
        if (h.flags != f.flags || end_mark != END_MARK ||
            (h.has_content_size() && h.content_size != content))
            return failure(frame_error::corrupt_index);
        if (const frame_error r = check_blocks(in, start + header_size(h.flags),
                                               entries.data() + first,
                                               entries.data() + entries.size(), h);
            r != frame_error::none)
            return failure(r);
        frames.push_back({start, 0, h.flags,
                          static_cast<std::uint8_t>(block_size_code(h.block_size))});
        counts.push_back(f.entries);
        end = start;
    }
    if (frames.empty()) return failure(frame_error::no_index);

    // Into the file's order: the frames, and the entries as runs of one frame each.
    std::reverse(frames.begin(), frames.end());
    std::reverse(counts.begin(), counts.end());
    std::reverse(entries.begin(), entries.end());
    summary = frame_summary{};
    summary.content_checksum = summary.block_checksums = summary.content_size = true;
    summary.indexed = true;
    std::uint64_t block = 0, content = 0;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        frame_entry& frame = frames[n];
        const std::uint64_t count = counts[n];
        std::reverse(entries.begin() + static_cast<std::ptrdiff_t>(block),
                     entries.begin() + static_cast<std::ptrdiff_t>(block + count));
        frame.first_block = block;
        std::uint64_t at = frame.start + header_size(frame.flags);
        for (std::uint64_t i = block; i < block + count; ++i) {
            if (i % MARK_EVERY == 0) marks.push_back({at, content});
            at += compressed_of(entries[i]) + frame.block_extra();
            content += decompressed_of(entries[i]);
        }
        block += count;
        if (summary.frames++ == 0) summary.block_size = frame.block_size();
        summary.content_checksum &= (frame.flags & CONTENT_CHECKSUM) != 0;
        summary.block_checksums &= (frame.flags & BLOCK_CHECKSUM) != 0;
        summary.content_size &= (frame.flags & CONTENT_SIZE) != 0;
    }
    summary.blocks = entries.size();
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
    cursor at(*this, offset);

    byte_buffer block;
    std::unique_ptr<std::uint8_t[]> scratch;
    const std::uint64_t end = offset + length;
    for (; at.content_at < end; at.step()) {
        const std::uint32_t compressed = at.compressed();
        const std::uint32_t decompressed = at.decompressed();
        const std::uint64_t from = std::max(offset, at.content_at);
        const std::uint64_t to = std::min(end, at.content_at + decompressed);
        const bool whole = from == at.content_at && to == at.content_at + decompressed;
        if (!whole && at.i == last_block) {
            copy_bytes(destination + (from - offset), last_data.data.get() + (from - at.content_at),
                       to - from);
            continue;
        }
        const frame_entry& frame = at.frame();
        const std::uint64_t number = at.i - frame.first_block + 1;
        const std::size_t extra = frame.block_extra();
        std::uint8_t* bytes = block.reserve(std::size_t{compressed} + extra);
        if (const frame_error e = in.exactly(at.file_at, bytes, compressed + extra);
            e != frame_error::none)
            return failure(e);
        if (!block_shape_ok(bytes, frame.block_size()) ||
            block_compressed_size(bytes) != compressed ||
            block_decompressed_size(bytes) != decompressed)
            return failure(frame_error::corrupt_block, number);
        // A block wholly inside the range is decoded in place; the ends go through the buffer
        // that keeps the last block.
        if (!whole) last_block = UINT64_MAX;
        std::uint8_t* out = whole ? destination + (from - offset) : last_data.reserve(decompressed);
        if (!scratch) scratch = std::make_unique_for_overwrite<std::uint8_t[]>(DECOMPRESS_SCRATCH_SIZE);
        const std::int64_t got =
            decompress_block_checked(bytes, compressed, out, decompressed, scratch.get());
        if (got != static_cast<std::int64_t>(decompressed))
            return failure(frame_error::corrupt_block, number);
        if (extra != 0 &&
            XXH32(out, decompressed, 0) != load_le(bytes + compressed, BLOCK_CHECK_SIZE))
            return failure(frame_error::block_checksum, number);
        if (!whole) {
            last_block = at.i;
            copy_bytes(destination + (from - offset), out + (from - at.content_at), to - from);
        }
    }
    return done;
}

frame_result frame_index::file_span(std::uint64_t offset, std::uint64_t length,
                                    std::uint64_t& file_offset) const noexcept {
    file_offset = 0;
    if (!state_) return failure(frame_error::no_index);
    const state& s = *state_;
    if (offset > s.summary.original || length > s.summary.original - offset)
        return failure(frame_error::range_past_end);
    frame_result r;
    if (length == 0) return r;
    // The blocks that decompress_range reads: a part of the block that the last range decoded
    // for a part of it comes from that copy, and a block decoded for a part takes its place.
    state::cursor at(s, offset);
    std::uint64_t span_start = 0, span_end = 0, kept = s.last_block;
    for (const std::uint64_t end = offset + length; at.content_at < end; at.step()) {
        const bool whole = offset <= at.content_at && at.content_at + at.decompressed() <= end;
        if (!whole && at.i == kept) continue;
        if (!whole) kept = at.i;
        if (span_end == 0) span_start = at.file_at;
        span_end = at.file_at + at.compressed() + at.frame().block_extra();
    }
    file_offset = span_start;
    r.size = span_end - span_start;
    return r;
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
    return this->read(read, nullptr, context, file_size);
}

frame_result frame_index::read(frame_read_function read, frame_advise_function advise,
                               void* context, std::uint64_t file_size) noexcept {
    frame_result r;
    if (out_of_memory_in([&] {
            if (!state_) state_ = std::make_unique<state>();
            r = state_->load(reader{read, context, advise}, file_size);
        }))
        r = failure(frame_error::out_of_memory);
    if (!r.ok()) state_.reset();
    return r;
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
    frame_result r;
    if (out_of_memory_in([&] {
            r = state_->range(reader{read, context}, offset, length,
                              static_cast<std::uint8_t*>(destination), capacity);
        }))
        r = failure(frame_error::out_of_memory);
    return r;
}

}  // namespace slotpack
