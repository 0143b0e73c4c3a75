// Helpers of the frame library's tests: sample data, and the streaming objects driven with the
// input cut and the output room limited in given ways.
#pragma once

#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../compression/test_data.h"

namespace slotpack::test {

// Text-like data with repeats, runs and noise, so that blocks hold every kind of item.
inline bytes frame_sample(std::size_t size, std::uint64_t seed) {
    random_stream random(seed);
    static const char* words[] = {"slot ", "block ", "frame ", "match ", "literal ", "run ", "\n"};
    bytes data;
    data.reserve(size);
    while (data.size() < size) {
        const auto pick = random.below(16);
        if (pick < 10) {
            for (const char* c = words[pick % 7]; *c != 0; ++c)
                data.push_back(static_cast<std::uint8_t>(*c));
        } else if (pick < 12) {
            data.insert(data.end(), 20 + random.below(300), random.byte());
        } else {
            for (int i = 0; i < 12; ++i) data.push_back(random.byte());
        }
    }
    data.resize(size);
    return data;
}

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

struct streamed {
    bytes out;
    frame_error error = frame_error::none;
    std::uint64_t detail = 0;
};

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
    std::size_t at = 0, pieces = 0, rooms = 0;
    std::size_t piece = std::min(in_cut(pieces++), data.size());
    for (int calls = 0;; ++calls) {
        const std::size_t room = out_cut(rooms++);
        const std::size_t before = result.out.size();
        result.out.resize(before + room);
        const bool end = at + piece == data.size();
        const stream_result r =
            compressor.compress(data.data() + at, piece, result.out.data() + before, room, end);
        result.out.resize(before + r.produced);
        if (!r.ok()) {
            result.error = r.error;
            result.detail = r.detail;
            return result;
        }
        at += r.consumed;
        piece -= r.consumed;
        if (r.done) return result;
        if (piece == 0) piece = std::min(in_cut(pieces++), data.size() - at);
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
    std::size_t at = 0, pieces = 0, rooms = 0;
    std::size_t piece = std::min(in_cut(pieces++), frame.size());
    for (std::size_t idle = 0;;) {
        const std::size_t room = out_cut(rooms++);
        const std::size_t before = result.out.size();
        result.out.resize(before + room);
        const bool end = at + piece == frame.size();
        const stream_result r = decompressor.decompress(frame.data() + at, piece,
                                                        result.out.data() + before, room, end);
        result.out.resize(before + r.produced);
        if (!r.ok()) {
            result.error = r.error;
            result.detail = r.detail;
            return result;
        }
        at += r.consumed;
        piece -= r.consumed;
        if (end && piece == 0 && r.done) return result;
        idle = r.consumed == 0 && r.produced == 0 ? idle + 1 : 0;
        if (idle > 1000) {
            result.error = frame_error::bad_argument;  // no progress: a fault of the library
            return result;
        }
        if (piece == 0) piece = std::min(in_cut(pieces++), frame.size() - at);
    }
}

inline bytes one_shot_compress(const bytes& data, const frame_options& options) {
    bytes frame(frame_bound(data.size(), options));
    const frame_result r =
        compress_frame(data.data(), data.size(), frame.data(), frame.size(), options);
    if (!r.ok()) return {};
    frame.resize(r.size);
    return frame;
}

}  // namespace slotpack::test
