// Input held in one buffer for the whole stream (a mapped file): the compressor reads the blocks
// where they lie and the decompressor decodes them there. The frame, the content and the first
// fault are those of the calls that copy their input; a stream that mixes the two, or a buffer
// that moves, is refused.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

// Compresses all of `data` through compress_held, into output rooms of `room(call)` bytes.
streamed held_compress(const bytes& data, const frame_options& options, const cutter& room) {
    streamed result;
    frame_compressor compressor;
    if (!compressor.start(options).ok()) {
        result.error = frame_error::out_of_memory;
        return result;
    }
    for (std::size_t calls = 0, taken = 0; calls < 10000000; ++calls) {
        bytes out(room(calls));
        const stream_result r = compressor.compress_held(data.data(), data.size(), out.data(),
                                                         out.size());
        result.out.insert(result.out.end(), out.begin(), out.begin() + static_cast<long>(r.produced));
        taken += r.consumed;
        if (note_fault(r, result) || r.done) {
            if (r.done && taken != data.size()) result.error = frame_error::bad_argument;
            return result;
        }
    }
    result.error = frame_error::bad_argument;  // no end: a fault of the library
    return result;
}

// Decodes `stream` through decompress_view_held, releasing `take(call)` bytes of each view.
streamed held_decompress(const bytes& stream, unsigned threads, const cutter& take) {
    streamed result;
    frame_decompressor decompressor;
    if (!decompressor.start(threads).ok()) {
        result.error = frame_error::out_of_memory;
        return result;
    }
    stall_guard guard;
    for (std::size_t calls = 0, taken = 0;; ++calls) {
        std::span<const std::uint8_t> view;
        const stream_result r = decompressor.decompress_view_held(stream.data(), stream.size(), view);
        if (note_fault(r, result)) return result;
        const std::size_t used = std::min(take(calls), view.size());
        result.out.insert(result.out.end(), view.begin(), view.begin() + static_cast<long>(used));
        if (!decompressor.release(used).ok()) {
            result.error = frame_error::bad_argument;
            return result;
        }
        taken += r.consumed;
        if (r.done && taken == stream.size()) return result;
        if (guard.stuck(r) && used == 0) {
            result.error = frame_error::bad_argument;
            return result;
        }
    }
}

TEST(FrameHeld, TheFrameAndTheContentAreThoseOfTheCopyingCalls) {
    for (const std::size_t size : {std::size_t{1}, 3 * SMALL + 2, 9 * SMALL + 1234}) {
        SCOPED_TRACE(size);
        const bytes data = varied(size, size + 3);
        const bytes expected = one_shot_compress(data, options_for(size, 1));
        ASSERT_FALSE(expected.empty());
        // Two frames with a skippable frame between them: the held stream goes on past a frame.
        const bytes user{0x53, 0x4C, 0x50, 0xA3, 3, 0, 0, 0, 'm', 'e', 't'};
        bytes stream = expected;
        stream.insert(stream.end(), user.begin(), user.end());
        stream.insert(stream.end(), expected.begin(), expected.end());
        bytes content = data;
        content.insert(content.end(), data.begin(), data.end());
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            for (const cutter& room : {fixed_cut(std::size_t{1} << 24), fixed_cut(7),
                                       fixed_cut(SMALL + 1), random_cut(threads, 3 * SMALL)}) {
                const streamed s = held_compress(data, options_for(size, threads), room);
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, expected);
                const streamed d = held_decompress(stream, threads, room);
                ASSERT_EQ(d.error, frame_error::none);
                EXPECT_EQ(d.out, content);
            }
        }
    }
}

// A damaged block, and a stream cut short: the content before the fault and the fault itself
// are what the copying calls give, on every thread count.
TEST(FrameHeld, FaultsComeWhereTheCopyingCallsFindThem) {
    const bytes data = varied(9 * SMALL + 1234, 21);
    const bytes frame = one_shot_compress(data, options_for(data.size(), 1));
    bytes damaged = frame;
    damaged[frame.size() / 2] ^= 0x40;
    const bytes cut(frame.begin(), frame.end() - 20);
    for (const bytes* stream : {static_cast<const bytes*>(&damaged), &cut}) {
        const streamed expected =
            stream_decompress_view(*stream, 1, fixed_cut(std::size_t{1} << 30), fixed_cut(SMALL), false);
        ASSERT_NE(expected.error, frame_error::none);
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            const streamed s = held_decompress(*stream, threads, fixed_cut(SMALL));
            EXPECT_EQ(s.error, expected.error);
            EXPECT_EQ(s.detail, expected.detail);
            EXPECT_EQ(s.out, expected.out);
        }
    }
}

TEST(FrameHeld, MixingCallsOrMovingTheBufferIsRefused) {
    const bytes data = varied(3 * SMALL + 2, 4), other = data;
    const frame_options options = options_for(data.size(), 2);
    bytes out(frame_bound(data.size(), options));
    const auto compressor_error = [&](int steps) {
        frame_compressor c;
        EXPECT_TRUE(c.start(options).ok());
        stream_result r;
        if (steps == 0) {  // some input copied first
            r = c.compress(data.data(), 10, out.data(), out.size(), false);
            EXPECT_TRUE(r.ok());
            r = c.compress_held(data.data(), data.size(), out.data(), out.size());
        } else if (steps == 1) {  // held first, then a copying call
            r = c.compress_held(data.data(), data.size(), out.data(), 10);
            EXPECT_TRUE(r.ok());
            r = c.compress(data.data() + r.consumed, data.size() - r.consumed, out.data(),
                           out.size(), true);
        } else {  // another buffer
            r = c.compress_held(data.data(), data.size(), out.data(), 10);
            EXPECT_TRUE(r.ok());
            r = c.compress_held(other.data(), other.size(), out.data(), out.size());
        }
        return r.error;
    };
    for (int steps = 0; steps < 3; ++steps) {
        SCOPED_TRACE(steps);
        EXPECT_EQ(compressor_error(steps), frame_error::bad_argument);
    }

    const bytes frame = one_shot_compress(data, options), copy = frame;
    for (int steps = 0; steps < 3; ++steps) {
        SCOPED_TRACE(steps);
        frame_decompressor d;
        ASSERT_TRUE(d.start(2).ok());
        std::span<const std::uint8_t> view;
        stream_result r;
        if (steps == 0) {
            r = d.decompress_view(frame.data(), 9, false, view);
            ASSERT_TRUE(r.ok());
            r = d.decompress_view_held(frame.data(), frame.size(), view);
        } else if (steps == 1) {
            r = d.decompress_view_held(frame.data(), frame.size(), view);
            ASSERT_TRUE(r.ok());
            r = d.decompress_view(copy.data() + r.consumed, copy.size() - r.consumed, true, view);
        } else {
            r = d.decompress_view_held(frame.data(), frame.size(), view);
            ASSERT_TRUE(r.ok());
            r = d.decompress_view_held(copy.data(), copy.size(), view);
        }
        EXPECT_EQ(r.error, frame_error::bad_argument);
        EXPECT_TRUE(view.empty());
    }
}

}  // namespace
}  // namespace slotpack::test
