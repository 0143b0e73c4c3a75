// The walk over the frame structure that reads headers only: frames, block headers, end marks,
// skippable frames and seek indexes, passing over block payloads and checks. It serves the
// listing and the content size query; the streaming decompressor checks the same rules with
// the same pieces (parse_header, block_shape_ok, index_check) as it decodes.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <new>

#include "format.h"
#include "index_check.h"
#include "reading.h"

namespace slotpack {

using namespace frame_format;

namespace {

// Walks the frames of `raw` from offset 0 forward, filling `summary`. With `first`, stops at the
// first frame's header, which it puts there.
frame_result walk_frames(const reader& raw, frame_summary& summary, header* first) {
    window_reader in(raw);
    summary = frame_summary{};
    summary.content_checksum = summary.block_checksums = summary.content_size = true;
    summary.indexed = true;
    index_check index;
    std::uint64_t at = 0;
    bool seen = false;
    bool frame_indexed = true;  // the last frame is followed by its index
    for (;;) {
        std::uint8_t bytes[HEADER_MAX];
        const std::int64_t got = in.some(at, bytes, 4);
        if (got < 0) return failure(frame_error::read_failed);
        if (got == 0) {
            if (!seen) return failure(frame_error::not_a_frame);
            if (index.expected()) return failure(frame_error::truncated);
            break;
        }
        const auto n = static_cast<std::size_t>(got);
        const frame_error wrong = index.expected() ? frame_error::corrupt_index
                                  : seen           ? frame_error::data_after_frames
                                                   : frame_error::not_a_frame;
        if (n < 4) return failure(begins_a_magic(bytes, n) ? frame_error::truncated : wrong);
        if (is_skippable_magic(bytes)) {
            if (!index.kind_allowed(bytes[3])) return failure(frame_error::corrupt_index);
            seen = true;
            if (frame_error e = in.exactly(at + 4, bytes + 4, 4); e != frame_error::none)
                return failure(e);
            const auto length = static_cast<std::uint32_t>(load_le(bytes + 4, 4));
            const std::uint64_t payload = at + SKIPPABLE_HEADER;
            index.start_skippable(bytes[3], length);
            // A seek index is hashed whole; of any other payload only the footer's place counts.
            std::uint32_t from = 0;
            if (!index.needs_whole_payload())
                from = length > INDEX_FOOTER ? length - static_cast<std::uint32_t>(INDEX_FOOTER) : 0;
            std::uint8_t chunk[INDEX_ENTRY * 1024];
            while (from < length) {
                const std::size_t k = std::min<std::size_t>(sizeof chunk, length - from);
                if (frame_error e = in.exactly(payload + from, chunk, k); e != frame_error::none)
                    return failure(e);
                index.payload(from, chunk, k);
                from += static_cast<std::uint32_t>(k);
            }
            if (!index.end_skippable()) return failure(frame_error::corrupt_index);
            if (bytes[3] == INDEX_KIND) frame_indexed = true;
            at = payload + length;
            continue;
        }
        if (!is_frame_magic(bytes)) return failure(wrong);
        if (index.expected()) return failure(frame_error::corrupt_index);
        seen = true;
        summary.indexed &= frame_indexed;
        if (frame_error e = in.exactly(at + 4, bytes + 4, HEADER_PREFIX - 4);
            e != frame_error::none)
            return failure(e);
        const std::size_t head_size = header_size(bytes[5]);
        if (frame_error e =
                in.exactly(at + HEADER_PREFIX, bytes + HEADER_PREFIX, head_size - HEADER_PREFIX);
            e != frame_error::none)
            return failure(e);
        header h;
        if (const frame_result r = parse_header(bytes, h); !r.ok()) return r;
        if (first != nullptr) {
            *first = h;
            return {};
        }
        at += head_size;
        if (summary.frames++ == 0) summary.block_size = h.block_size;
        summary.content_checksum &= h.content_checksum();
        summary.block_checksums &= h.block_checksum();
        summary.content_size &= h.has_content_size();
        index.start_frame();
        std::uint64_t blocks = 0, content = 0;
        for (;;) {
            if (frame_error e = in.exactly(at, bytes, 1); e != frame_error::none) return failure(e);
            if (bytes[0] == END_MARK) break;
            if (!block_flags_ok(bytes[0])) return failure(frame_error::corrupt_block, blocks + 1);
            const std::size_t block_head = block_header_size_of(bytes);
            if (frame_error e = in.exactly(at + 1, bytes + 1, block_head - 1);
                e != frame_error::none)
                return failure(e);
            ++blocks;
            if (!block_shape_ok(bytes, h.block_size))
                return failure(frame_error::corrupt_block, blocks);
            const std::uint32_t c = block_compressed_size(bytes);
            const std::uint32_t d = block_decompressed_size(bytes);
            index.add_block(c, d);
            content += d;
            at += c + h.block_extra();
        }
        at += 1;
        if (h.content_checksum()) {
            if (frame_error e = in.exactly(at, bytes, CONTENT_CHECK_SIZE); e != frame_error::none)
                return failure(e);
            at += CONTENT_CHECK_SIZE;
        }
        if (h.has_content_size() && content != h.content_size)
            return failure(frame_error::content_size);
        index.end_frame(h.flags);
        summary.blocks += blocks;
        summary.original += content;
        frame_indexed = false;
    }
    summary.indexed &= frame_indexed && summary.frames > 0;
    summary.compressed = at;
    return {};
}

}  // namespace

frame_result list_frames(frame_read_function read, void* context, frame_summary& summary) noexcept {
    try {
        return walk_frames(reader{read, context}, summary, nullptr);
    } catch (const std::bad_alloc&) {
        return failure(frame_error::out_of_memory);
    }
}

frame_result read_frame_header(const void* source, std::size_t size,
                               frame_header_info& info) noexcept {
    memory_file file{static_cast<const std::uint8_t*>(source), size};
    frame_summary summary;
    header h;
    try {
        frame_result r = walk_frames(reader{&read_memory, &file}, summary, &h);
        if (!r.ok()) return r;
        info = frame_header_info{};
        info.block_size = h.block_size;
        info.content_size_known = h.has_content_size();
        info.content_size = h.has_content_size() ? h.content_size : 0;
        info.content_checksum = h.content_checksum();
        info.block_checksums = h.block_checksum();
        info.seek_index = h.seek_index();
        info.header_size = static_cast<std::uint32_t>(header_size(h.flags));
        r.size = info.header_size;
        return r;
    } catch (const std::bad_alloc&) {
        return failure(frame_error::out_of_memory);
    }
}

frame_result frame_content_size(const void* source, std::size_t size) noexcept {
    frame_header_info info;
    frame_result r = read_frame_header(source, size, info);
    if (!r.ok()) return r;
    if (!info.content_size_known) return failure(frame_error::size_unknown);
    r.size = info.content_size;
    return r;
}

}  // namespace slotpack
