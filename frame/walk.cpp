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
    // The parser is given pieces: what the window holds already, or else what it asks for. The
    // piece's unread bytes are `left` from `next`, and end at the file offset `piece_end`.
    std::uint8_t chunk[INDEX_ENTRY * 1024];
    const std::uint8_t* next = chunk;
    std::size_t left = 0;
    std::uint64_t piece_end = 0;
    // Goes over `n` bytes that the parser need not see, in the piece and past it.
    const auto pass = [&](std::size_t n) {
        parser.pass(n);
        if (n < left) {
            next += n;
            left -= n;
        } else {
            piece_end += n - left;
            left = 0;
        }
    };
    for (;;) {
        switch (parser.next(next, left)) {
            case frame_parser::found::more: {
                pass(parser.passable());
                if ((left = in.held(piece_end, next)) > 0) {
                    piece_end += left;
                    break;
                }
                const std::int64_t got =
                    in.some(piece_end, chunk, std::min<std::size_t>(parser.hint(), sizeof chunk));
                if (got < 0) return failure(frame_error::read_failed);
                if (got == 0) {
                    if (const frame_error e = parser.end(); e != frame_error::none)
                        return failure(e);
                    summary.indexed &= summary.frames > 0;
                    summary.compressed = piece_end;
                    return {};
                }
                next = chunk;
                left = static_cast<std::size_t>(got);
                piece_end += left;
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
            case frame_parser::found::body:
                pass(parser.passable());
                break;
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
