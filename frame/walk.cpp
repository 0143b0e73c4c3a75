// The walk over the frame structure that reads headers only: it drives the frame parser with
// what it asks for and passes over block bodies and the payloads of skippable frames (all but
// their footer's place; a seek index is read whole, for its check). It serves the listing and
// the content size query, with the streaming decompressor's verdicts.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <new>

#include "format.h"
#include "parser.h"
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
    frame_parser parser;
    std::uint64_t at = 0;  // the file offset of the next byte for the parser
    std::uint8_t chunk[INDEX_ENTRY * 1024];
    const std::uint8_t* next = chunk;
    std::size_t left = 0;
    for (;;) {
        switch (parser.next(next, left)) {
            case frame_parser::found::more: {
                // Reads never go past what the parser asks for, so nothing read is left over.
                const std::size_t skip = parser.passable();
                parser.pass(skip);
                at += skip;
                const std::int64_t got =
                    in.some(at, chunk, std::min<std::size_t>(parser.hint(), sizeof chunk));
                if (got < 0) return failure(frame_error::read_failed);
                if (got == 0) {
                    if (const frame_error e = parser.end(); e != frame_error::none)
                        return failure(e);
                    summary.indexed &= summary.frames > 0;
                    summary.compressed = at;
                    return {};
                }
                next = chunk;
                left = static_cast<std::size_t>(got);
                at += left;
                break;
            }
            case frame_parser::found::frame: {
                const header& h = parser.head();
                if (first != nullptr) {
                    *first = h;
                    return {};
                }
                if (summary.frames++ == 0) summary.block_size = h.block_size;
                summary.content_checksum &= h.content_checksum();
                summary.block_checksums &= h.block_checksum();
                summary.content_size &= h.has_content_size();
                // A seek index after a frame is checked by the parser, and one must follow a
                // frame that calls for it, so a frame is indexed exactly when it says so.
                summary.indexed &= h.seek_index();
                parser.accept();
                break;
            }
            case frame_parser::found::block:
                parser.accept();
                break;
            case frame_parser::found::skipped:
                break;
            case frame_parser::found::body: {
                const std::size_t skip = parser.passable();
                parser.pass(skip);
                at += skip;
                break;
            }
            case frame_parser::found::frame_end: {
                const header& h = parser.head();
                if (h.has_content_size() && parser.frame_content() != h.content_size)
                    return failure(frame_error::content_size);
                summary.blocks += parser.block_number();
                summary.original += parser.frame_content();
                parser.accept();
                break;
            }
            case frame_parser::found::fault:
                return failure(parser.error(), parser.detail());
        }
    }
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
