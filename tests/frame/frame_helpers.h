// Helpers of the frame library's tests: the streaming objects driven with the input cut and the
// output room limited in given ways, and the one-shot compressor into a vector.
#pragma once

#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data.h"
#include "random.h"

namespace slotpack::test {

// How long the next piece is: input pieces and output rooms.
using cutter = std::function<std::size_t(std::size_t index)>;

inline cutter fixed_cut(std::size_t size) {
    return [size](std::size_t) { return size; };
}

inline cutter random_cut(std::uint64_t seed, std::size_t most) {
    auto random = std::make_shared<random_stream>(seed);
    return
        [random, most](std::size_t) { return 1 + random->below(static_cast<std::uint32_t>(most)); };
}

// A copy of the caller's piece of input (or, from null, room for its output) that lives for one
// call only: the library must not touch it once the call has returned (AddressSanitizer sees a
// late access to the freed buffer; without it, the bytes are spoiled before they go).
class call_buffer {
public:
    call_buffer(const std::uint8_t* from, std::size_t size)
        : data_(std::make_unique<std::uint8_t[]>(size + 1)), size_(size) {
        if (from != nullptr && size > 0) std::memcpy(data_.get(), from, size);
    }
    ~call_buffer() { std::memset(data_.get(), 0xA5, size_ + 1); }
    call_buffer(const call_buffer&) = delete;
    call_buffer& operator=(const call_buffer&) = delete;
    std::uint8_t* data() { return data_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_;
};

struct streamed {
    bytes out;
    frame_error error = frame_error::none;
    std::uint64_t detail = 0;
};

// The input of a stream given in pieces of `cut`, one piece to a call: the next piece comes
// once the calls have consumed this one.
class input_pieces {
public:
    input_pieces(const bytes& data, const cutter& cut)
        : data_(data), cut_(cut), piece_(std::min(cut_(count_++), data.size())) {}
    const std::uint8_t* data() const { return data_.data() + at_; }
    std::size_t size() const { return piece_; }
    bool last() const { return at_ + piece_ == data_.size(); }
    void consume(std::size_t n) {
        at_ += n;
        piece_ -= n;
        if (piece_ == 0) piece_ = std::min(cut_(count_++), data_.size() - at_);
    }

private:
    const bytes& data_;
    const cutter& cut_;
    std::size_t at_ = 0, count_ = 0, piece_;
};

// Notes a call's fault in `result`; true when there was one.
inline bool note_fault(const stream_result& r, streamed& result) {
    if (r.ok()) return false;
    result.error = r.error;
    result.detail = r.detail;
    return true;
}

// True once 1000 calls in a row have neither taken nor given a byte: a fault of the library.
class stall_guard {
public:
    bool stuck(const stream_result& r) {
        idle_ = r.consumed == 0 && r.produced == 0 ? idle_ + 1 : 0;
        return idle_ > 1000;
    }

private:
    std::size_t idle_ = 0;
};

// After a decompressor call: notes its fault, or takes the input it consumed. True when the
// stream is over: a fault, the last frame done with all input taken, or a stall (noted as
// bad_argument, a fault of the library).
inline bool decompress_call_ends(const stream_result& r, bool end, input_pieces& pieces,
                                 stall_guard& guard, streamed& result) {
    if (note_fault(r, result)) return true;
    pieces.consume(r.consumed);
    if (end && pieces.size() == 0 && r.done) return true;
    if (!guard.stuck(r)) return false;
    result.error = frame_error::bad_argument;
    return true;
}

// Runs the compressor over `data` with the input given in pieces of `in_cut` and the output
// room limited to `out_cut`.
inline streamed stream_compress(const bytes& data, const frame_options& options,
                                const cutter& in_cut, const cutter& out_cut) {
    streamed result;
    frame_compressor compressor;
    const frame_result started = compressor.start(options);
    if (!started.ok()) {
        result.error = started.error;
        return result;
    }
    input_pieces pieces(data, in_cut);
    std::size_t rooms = 0;
    for (int calls = 0;; ++calls) {
        const std::size_t room = out_cut(rooms++);
        const std::size_t before = result.out.size();
        result.out.resize(before + room);
        call_buffer input(pieces.data(), pieces.size()), output(nullptr, room);
        const stream_result r = compressor.compress(input.data(), pieces.size(), output.data(),
                                                    room, pieces.last());
        if (r.produced > 0) std::memcpy(result.out.data() + before, output.data(), r.produced);
        result.out.resize(before + r.produced);
        if (note_fault(r, result) || r.done) return result;
        pieces.consume(r.consumed);
        if (calls > 100000000) {
            result.error = frame_error::bad_argument;  // no progress: a fault of the library
            return result;
        }
    }
}

// Runs the decompressor over `frame` likewise; the input ends with the last piece.
inline streamed stream_decompress(const bytes& frame, unsigned threads, const cutter& in_cut,
                                  const cutter& out_cut) {
    streamed result;
    frame_decompressor decompressor;
    const frame_result started = decompressor.start(threads);
    if (!started.ok()) {
        result.error = started.error;
        return result;
    }
    input_pieces pieces(frame, in_cut);
    stall_guard guard;
    for (std::size_t rooms = 0;;) {
        const std::size_t room = out_cut(rooms++);
        const std::size_t before = result.out.size();
        result.out.resize(before + room);
        const bool end = pieces.last();
        call_buffer input(pieces.data(), pieces.size()), output(nullptr, room);
        const stream_result r =
            decompressor.decompress(input.data(), pieces.size(), output.data(), room, end);
        if (r.produced > 0) std::memcpy(result.out.data() + before, output.data(), r.produced);
        result.out.resize(before + r.produced);
        if (decompress_call_ends(r, end, pieces, guard, result)) return result;
    }
}

// A 64 KiB-block frame of `size` bytes stated, with a seek index and block checksums.
inline frame_options options_for(std::size_t size, unsigned threads) {
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    options.block_checksums = true;
    options.content_size_known = true;
    options.content_size = size;
    options.threads = threads;
    return options;
}

// After a view call of a compressor or decompressor: checks that the view agrees with its
// result, releases the first `take` bytes of it (or all, if fewer) and keeps them in `result`,
// and checks that releasing more than is left is refused. False, with bad_argument noted, when
// the library broke one of these.
template <typename Coder>
bool take_from_view(Coder& coder, const stream_result& r, std::span<const std::uint8_t> view,
                    std::size_t take, streamed& result) {
    if (r.produced != view.size() || (!r.ok() && !view.empty())) {
        result.error = frame_error::bad_argument;  // a view that its result belies
        return false;
    }
    const std::size_t used = std::min(take, view.size());
    // More than is left unreleased is refused and changes nothing.
    if (!coder.release(used).ok() ||
        coder.release(view.size() - used + 1).error != frame_error::bad_argument) {
        result.error = frame_error::bad_argument;
        return false;
    }
    // The view stays where it is across a release.
    result.out.insert(result.out.end(), view.begin(), view.begin() + static_cast<long>(used));
    return true;
}

// Runs the decompressor over `frame` through its view: of each view, the next `take_cut` bytes
// (or all of it, if fewer) are released and kept. With `mixed`, every third call is a decompress
// call into room of `take_cut` bytes instead, so that the two ways of reading meet mid-block.
inline streamed stream_decompress_view(const bytes& frame, unsigned threads, const cutter& in_cut,
                                       const cutter& take_cut, bool mixed) {
    streamed result;
    frame_decompressor decompressor;
    const frame_result started = decompressor.start(threads);
    if (!started.ok()) {
        result.error = started.error;
        return result;
    }
    input_pieces pieces(frame, in_cut);
    stall_guard guard;
    for (std::size_t takes = 0, calls = 0;; ++calls) {
        const std::size_t take = take_cut(takes++);
        const bool end = pieces.last();
        const std::size_t piece = pieces.size();
        call_buffer input(pieces.data(), piece);
        stream_result r;
        if (mixed && calls % 3 == 2) {
            call_buffer output(nullptr, take);
            r = decompressor.decompress(input.data(), piece, output.data(), take, end);
            result.out.insert(result.out.end(), output.data(), output.data() + r.produced);
        } else {
            std::span<const std::uint8_t> view;
            r = decompressor.decompress_view(input.data(), piece, end, view);
            if (!take_from_view(decompressor, r, view, take, result)) return result;
        }
        if (decompress_call_ends(r, end, pieces, guard, result)) return result;
    }
}

// A frame_read_function over a file held in `bytes` (the context), and one that always fails.
inline std::int64_t read_bytes(void* context, std::uint64_t offset, void* buffer,
                               std::size_t size) {
    const auto& file = *static_cast<const bytes*>(context);
    if (offset >= file.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(size, file.size() - offset);
    std::memcpy(buffer, file.data() + offset, n);
    return static_cast<std::int64_t>(n);
}

inline std::int64_t read_fails(void*, std::uint64_t, void*, std::size_t) { return -1; }

inline bytes one_shot_compress(const bytes& data, const frame_options& options) {
    bytes frame(frame_bound(data.size(), options));
    const frame_result r =
        compress_frame(data.data(), data.size(), frame.data(), frame.size(), options);
    if (!r.ok()) return {};
    frame.resize(r.size);
    return frame;
}

}  // namespace slotpack::test
