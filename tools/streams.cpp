#include "streams.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace slotpack::tool {
namespace {

// Input is handed to the library, and output taken from it, in pieces of this size.
constexpr std::size_t CHUNK = std::size_t{1} << 20;
// The most of a range that is held back when it is read from a pipe (see decompress_range).
constexpr std::size_t HOLD_LIMIT = std::size_t{64} << 20;

[[noreturn]] void fail(frame_error error, std::uint64_t detail) {
    throw tool_error(frame_error_message(error, detail));
}

// The read-at function over the tool's input; keeps the text of a read error for the user.
struct input_reader {
    input_file& in;
    std::string error;

    static std::int64_t read(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
        auto& self = *static_cast<input_reader*>(context);
        try {
            return self.in.read_at(offset, buffer, size);
        } catch (const tool_error& e) {
            self.error = e.what();
            return -1;
        }
    }

    [[noreturn]] void fail(const frame_result& r) const {
        if (r.error == frame_error::read_failed && !error.empty()) throw tool_error(error);
        tool::fail(r.error, r.detail);
    }
};

// Feeds `in` to `step` (a compressor's or decompressor's call) in pieces of `chunk` bytes and
// writes the `produced` bytes that it gives at `data` to `out`, until the stream is done.
// `compressing` says which side of the progress line the input is, and that a content size
// error means the input changed.
template <typename Step>
stream_totals pump(input_file& in, output_file& out, std::size_t chunk, bool compressing,
                   progress_line& progress, Step step) {
    byte_buffer input;
    input.reserve(chunk);
    stream_totals totals;
    std::size_t at = 0, left = 0;
    bool end = false;
    for (;;) {
        if (left == 0 && !end) {
            left = in.read(input.data.get(), chunk);
            at = 0;
            end = left < chunk;
            totals.read += left;
        }
        const std::uint8_t* data = nullptr;
        const stream_result r = step(input.data.get() + at, left, end, data);
        out.write(data, r.produced);
        totals.written += r.produced;
        if (!r.ok()) {
            if (compressing && r.error == frame_error::content_size)
                throw tool_error("changed while being read");
            fail(r.error, r.detail);
        }
        at += r.consumed;
        left -= r.consumed;
        if (compressing)
            progress.update(totals.read - left, totals.written);
        else
            progress.update(totals.written, totals.read - left);
        if (end && left == 0 && r.done) return totals;
    }
}

// Whether the range ends after `content` bytes (or beyond 64 bits).
bool past_the_end(const byte_range& range, std::uint64_t content) {
    return range.offset > content || range.length > content - range.offset;
}

}  // namespace

stream_totals compress_stream(input_file& in, output_file& out, const compress_settings& settings,
                              progress_line& progress) {
    frame_options options;
    options.block_size = settings.block_size;
    options.content_checksum = settings.content_checksum;
    options.block_checksums = settings.block_checksum;
    options.seek_index = settings.seek_index;
    options.threads = settings.threads;
    options.level = settings.level;
    options.fast_decode = settings.fast_decode;
    if (in.is_regular()) {
        options.content_size_known = true;
        options.content_size = in.size();
    }
    frame_compressor compressor;
    if (const frame_result r = compressor.start(options); !r.ok()) fail(r.error, r.detail);

    // A block at a time at most, so that a slow stream shows its output as the blocks come.
    const std::size_t chunk = std::min<std::size_t>(CHUNK, settings.block_size);
    // The frame is written from the compressor's own buffers, where the workers wrote the blocks;
    // all that was shown was written before the next call.
    std::size_t shown = 0;
    // A file mapped into memory is compressed where it lies: the workers read the blocks from
    // it, and this thread copies nothing, in or out.
    if (const std::uint8_t* mapped = in.is_regular() ? in.map() : nullptr) {
        const auto size = static_cast<std::size_t>(in.size());
        stream_totals totals;
        for (stream_result r; !r.done;) {
            compressor.release(shown);
            std::span<const std::uint8_t> view;
            r = compressor.compress_view_held(mapped, size, view);
            out.write(view.data(), view.size());
            shown = view.size();
            totals.read += r.consumed;
            totals.written += r.produced;
            if (!r.ok()) fail(r.error, r.detail);
            in.unmap_before(totals.read);
            progress.update(totals.read, totals.written);
        }
        if (!in.same_size()) throw tool_error("changed while being read");
        return totals;
    }
    return pump(in, out, chunk, true, progress,
                [&](const void* input, std::size_t size, bool end, const std::uint8_t*& data) {
                    compressor.release(shown);
                    std::span<const std::uint8_t> view;
                    const stream_result r = compressor.compress_view(input, size, end, view);
                    data = view.data();
                    shown = view.size();
                    return r;
                });
}

stream_totals decompress_stream(input_file& in, output_file& out, unsigned threads,
                                progress_line& progress) {
    frame_decompressor decompressor;
    if (const frame_result r = decompressor.start(threads); !r.ok()) fail(r.error, r.detail);
    // The content is written from the decompressor's own buffers, where the workers decoded it;
    // all that was shown was written before the next call.
    std::size_t shown = 0;
    // A file mapped into memory is decoded where it lies: this thread copies nothing in.
    if (const std::uint8_t* mapped = in.is_regular() ? in.map() : nullptr) {
        const auto size = static_cast<std::size_t>(in.size());
        stream_totals totals;
        for (;;) {
            decompressor.release(shown);
            std::span<const std::uint8_t> view;
            const stream_result r = decompressor.decompress_view_held(mapped, size, view);
            out.write(view.data(), view.size());
            shown = view.size();
            totals.read += r.consumed;
            totals.written += view.size();
            if (!r.ok()) fail(r.error, r.detail);
            in.unmap_before(totals.read);
            progress.update(totals.written, totals.read);
            if (r.done && totals.read == size) return totals;
        }
    }
    return pump(in, out, CHUNK, false, progress,
                [&](const void* input, std::size_t size, bool end, const std::uint8_t*& data) {
                    decompressor.release(shown);
                    std::span<const std::uint8_t> view;
                    const stream_result r = decompressor.decompress_view(input, size, end, view);
                    data = view.data();
                    shown = view.size();
                    return r;
                });
}

frame_summary list_stream(input_file& in) {
    // The walk reads every block header, as the seek index would have to for sizes that are
    // checked, and holds nothing per block.
    input_reader reader{in, {}};
    frame_summary summary;
    if (const frame_result r = list_frames(&input_reader::read, &reader, summary); !r.ok())
        reader.fail(r);
    return summary;
}

stream_totals decompress_range(input_file& in, output_file& out, const byte_range& range,
                               unsigned threads, bool quiet, const std::string& name) {
    stream_totals totals;
    byte_buffer output;
    output.reserve(CHUNK);
    input_reader reader{in, {}};
    if (in.is_regular()) {
        frame_index index;
        const frame_result r = index.read(&input_reader::read, &reader, in.size());
        if (r.ok()) {
            if (past_the_end(range, index.summary().original)) fail(frame_error::range_past_end, 0);
            for (std::uint64_t done = 0; done < range.length;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, range.length - done));
                const frame_result got = index.decompress_range(
                    &input_reader::read, &reader, range.offset + done, n, output.data.get(), n);
                if (!got.ok()) reader.fail(got);
                out.write(output.data.get(), n);
                done += n;
                totals.written += n;
            }
            return totals;
        }
        if (r.error != frame_error::no_index) reader.fail(r);
        // Nothing is written for a range past the end: the walk over the headers tells.
        frame_summary summary;
        if (const frame_result listed = list_frames(&input_reader::read, &reader, summary);
            !listed.ok())
            reader.fail(listed);
        if (past_the_end(range, summary.original)) fail(frame_error::range_past_end, 0);
    }
    if (!quiet)
        std::fprintf(stderr, "slotpack: %s: no seek index, decoding from the start\n",
                     name.c_str());
    // From a pipe the range is held until all of it is decoded, so that a range past the end
    // writes nothing there either; a range longer than HOLD_LIMIT goes out as it comes, as
    // memory must stay bounded.
    bool hold = !in.is_regular();
    std::vector<std::uint8_t> held;
    // Forward: everything before the range is decoded and dropped.
    frame_decompressor decompressor;
    if (const frame_result r = decompressor.start(threads); !r.ok()) fail(r.error, r.detail);
    byte_buffer input;
    input.reserve(CHUNK);
    std::uint64_t position = 0;  // content bytes decoded so far
    const std::uint64_t stop =
        past_the_end(range, UINT64_MAX) ? UINT64_MAX : range.offset + range.length;
    std::size_t at = 0, left = 0;
    bool end = false;
    while (position < stop || range.length == 0) {
        if (left == 0 && !end) {
            left = in.read(input.data.get(), CHUNK);
            at = 0;
            end = left < CHUNK;
            totals.read += left;
        }
        const stream_result r =
            decompressor.decompress(input.data.get() + at, left, output.data.get(), CHUNK, end);
        if (!r.ok()) fail(r.error, r.detail);
        const std::uint64_t from = std::max(position, range.offset);
        const std::uint64_t to = std::min(position + r.produced, stop);
        if (from < to) {
            const std::uint8_t* piece = output.data.get() + (from - position);
            if (hold && held.size() + (to - from) > HOLD_LIMIT) {
                out.write(held.data(), held.size());
                held = {};
                hold = false;
            }
            if (hold) {
                held.insert(held.end(), piece, piece + (to - from));
            } else {
                out.write(piece, to - from);
            }
            totals.written += to - from;
        }
        position += r.produced;
        at += r.consumed;
        left -= r.consumed;
        if (end && left == 0 && r.done) break;
    }
    if (position < stop) fail(frame_error::range_past_end, 0);
    out.write(held.data(), held.size());
    return totals;
}

}  // namespace slotpack::tool
