// The compressor's view: the frame shown where it lies in the compressor's buffers, released in
// pieces of any size, mixed with copying calls and flushes, gives the bytes of the copying calls
// on every thread count; what it refuses leaves the frame as it was.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

// How a stream is driven: the input cut by `in`, `take` bytes of each view released (or all of
// it, if fewer), every `copy_every`-th call a compress call into room of `take` bytes instead
// (0: never), and a flush into such room, to its end, each time the input taken reaches a
// multiple of `flush_bytes` (0: never).
struct drive {
    cutter in, take;
    std::size_t copy_every = 0, flush_bytes = 0;
};

streamed view_compress(const bytes& data, const frame_options& options, const drive& how) {
    streamed result;
    frame_compressor compressor;
    if (const frame_result started = compressor.start(options); !started.ok()) {
        result.error = started.error;
        return result;
    }
    input_pieces pieces(data, how.in);
    stall_guard guard;
    std::size_t taken = 0, flushed = 0;
    for (std::size_t calls = 1;; ++calls) {
        const std::size_t take = how.take(calls);
        const bool end = pieces.last();
        const std::size_t piece = pieces.size();
        call_buffer input(pieces.data(), piece);
        stream_result r;
        const bool flushing = how.flush_bytes != 0 && taken > 0 && taken % how.flush_bytes == 0 &&
                              taken != flushed && !end;
        if (flushing) {
            call_buffer output(nullptr, take);
            r = compressor.flush(output.data(), take);
            result.out.insert(result.out.end(), output.data(), output.data() + r.produced);
            if (r.done) flushed = taken;
        } else if (how.copy_every != 0 && calls % how.copy_every == 0) {
            call_buffer output(nullptr, take);
            r = compressor.compress(input.data(), piece, output.data(), take, end);
            result.out.insert(result.out.end(), output.data(), output.data() + r.produced);
        } else {
            std::span<const std::uint8_t> view;
            r = compressor.compress_view(input.data(), piece, end, view);
            if (!take_from_view(compressor, r, view, take, result)) return result;
        }
        if (note_fault(r, result)) return result;
        pieces.consume(r.consumed);
        taken += r.consumed;
        if (r.done && !flushing) return result;
        if (guard.stuck(r)) {
            result.error = frame_error::bad_argument;  // no progress: a fault of the library
            return result;
        }
    }
}

TEST(FrameCompressView, TheViewGivesTheBytesOfTheCopyingCalls) {
    // The last block of 1 to 4 bytes is where compress_block leaves bytes unwritten.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, 3 * SMALL + 2, 19 * SMALL + 1234}) {
        SCOPED_TRACE(size);
        const bytes data = varied(size, size + 5);
        const bytes expected = one_shot_compress(data, options_for(size, 1));
        ASSERT_FALSE(expected.empty());
        const drive drives[] = {
            {fixed_cut(std::size_t{1} << 24), fixed_cut(std::size_t{1} << 24)},
            {fixed_cut(SMALL), fixed_cut(std::size_t{1} << 24)},
            {fixed_cut(7), fixed_cut(5)},
            {random_cut(size, 3 * SMALL), random_cut(size + 1, SMALL), 3},
            {fixed_cut(SMALL + 1), fixed_cut(SMALL / 3), 2},
        };
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            for (std::size_t i = 0; i < std::size(drives); ++i) {
                if (size > 4 * SMALL && drives[i].take(0) < 8 && threads != 2) continue;
                SCOPED_TRACE(i);
                const streamed s = view_compress(data, options_for(size, threads), drives[i]);
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, expected);
            }
        }
    }
}

// Flushes between view calls end blocks where they fall, as they do between copying calls.
TEST(FrameCompressView, FlushesFallWhereTheyFallWithTheCopyingCalls) {
    const bytes data = varied(9 * SMALL + 77, 12);
    frame_options options = options_for(data.size(), 1);
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        // A flush after every third piece of input; the calls between copy (the reference) or
        // show.
        const std::size_t piece = SMALL / 2 + 3;
        const drive copying{fixed_cut(piece), fixed_cut(std::size_t{1} << 24), 1, 3 * piece};
        const drive viewing{fixed_cut(piece), fixed_cut(SMALL / 5), 0, 3 * piece};
        const streamed expected = view_compress(data, options, copying);
        ASSERT_EQ(expected.error, frame_error::none);
        const streamed s = view_compress(data, options, viewing);
        ASSERT_EQ(s.error, frame_error::none);
        EXPECT_EQ(s.out, expected.out);
        EXPECT_NE(s.out, one_shot_compress(data, options));  // the flushes ended blocks early
        // The flushed frame decodes to the data.
        bytes out(data.size() + 1);
        const frame_result d = decompress_frame(s.out.data(), s.out.size(), out.data(), out.size());
        ASSERT_TRUE(d.ok());
        out.resize(d.size);
        EXPECT_EQ(out, data);
    }
}

// Content held in one buffer, shown as a view: the one-shot frame, with held calls that copy
// out mixed in (every third call, into room of `take` bytes).
TEST(FrameCompressView, HeldContentShownGivesTheOneShotFrame) {
    for (const std::size_t size : {std::size_t{1}, 19 * SMALL + 1234}) {
        SCOPED_TRACE(size);
        const bytes data = varied(size, size + 8);
        const bytes expected = one_shot_compress(data, options_for(size, 1));
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            for (const cutter& take : {fixed_cut(std::size_t{1} << 24), fixed_cut(SMALL / 3 + 1)}) {
                frame_compressor c;
                ASSERT_TRUE(c.start(options_for(size, threads)).ok());
                bytes out;
                stall_guard guard;
                for (std::size_t calls = 1, taken = 0;; ++calls) {
                    const std::size_t n = take(calls);
                    stream_result r;
                    if (calls % 3 == 0) {
                        call_buffer room(nullptr, n);
                        r = c.compress_held(data.data(), data.size(), room.data(), n);
                        out.insert(out.end(), room.data(), room.data() + r.produced);
                    } else {
                        std::span<const std::uint8_t> view;
                        r = c.compress_view_held(data.data(), data.size(), view);
                        const std::size_t used = std::min(n, view.size());
                        out.insert(out.end(), view.begin(), view.begin() + static_cast<long>(used));
                        ASSERT_TRUE(c.release(used).ok());
                    }
                    ASSERT_TRUE(r.ok());
                    taken += r.consumed;
                    if (r.done) {
                        EXPECT_EQ(taken, data.size());
                        break;
                    }
                    ASSERT_FALSE(guard.stuck(r));
                }
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST(FrameCompressView, RefusalsLeaveTheFrameAsItWas) {
    const bytes data = varied(3 * SMALL + 2, 4);
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        // More, or less, input than the stated content size, as compress finds it.
        std::span<const std::uint8_t> view;
        stream_result r;
        for (const std::size_t stated : {data.size() - 1, data.size() + 1}) {
            SCOPED_TRACE(stated);
            frame_compressor c;
            ASSERT_TRUE(c.start(options_for(stated, threads)).ok());
            r = {};
            for (std::size_t taken = 0, calls = 0; r.ok() && calls < 1000; ++calls) {
                ASSERT_TRUE(c.release(view.size()).ok());
                r = c.compress_view(data.data() + taken, data.size() - taken, true, view);
                taken += r.consumed;
            }
            EXPECT_EQ(r.error, frame_error::content_size);
            EXPECT_TRUE(view.empty());
        }
        // A view call in a frame of compress_held, and a release before any view.
        frame_compressor held;
        ASSERT_TRUE(held.start(options_for(data.size(), threads)).ok());
        EXPECT_EQ(held.release(1).error, frame_error::bad_argument);
        bytes out(16);
        ASSERT_TRUE(held.compress_held(data.data(), data.size(), out.data(), out.size()).ok());
        r = held.compress_view(data.data(), data.size(), true, view);
        EXPECT_EQ(r.error, frame_error::bad_argument);
        EXPECT_TRUE(view.empty());
        // A held view of another buffer than the frame's.
        frame_compressor moved;
        ASSERT_TRUE(moved.start(options_for(data.size(), threads)).ok());
        ASSERT_TRUE(moved.compress_view_held(data.data(), data.size(), view).ok());
        const bytes copy = data;
        r = moved.compress_view_held(copy.data(), copy.size(), view);
        EXPECT_EQ(r.error, frame_error::bad_argument);
        EXPECT_TRUE(view.empty());
    }
}

}  // namespace
}  // namespace slotpack::test
