// Every error of the frame library from a frame made for it, through one-shot and streaming
// decoding alike: the same code, the same block number, whatever the threads and the cutting.
#include <gtest/gtest.h>

#include "error_cases.h"
#include "frame_helpers.h"
#include "guard_pages.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

TEST(FrameErrors, OneShotAndStreamingReportTheSameFault) {
    for (const auto& c : error_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_error_message(c.error, c.detail), c.message);
        for (const unsigned threads : {1u, 4u}) {
            bytes out(4 * SMALL);
            const frame_result r =
                decompress_frame(c.frame.data(), c.frame.size(), out.data(), out.size(), threads);
            EXPECT_EQ(r.error, c.error) << threads << " threads";
            EXPECT_EQ(r.detail, c.detail);
            for (const cutter& cut : {fixed_cut(1), fixed_cut(4096), fixed_cut(1 << 30)}) {
                const streamed s = stream_decompress(c.frame, threads, cut, fixed_cut(777));
                EXPECT_EQ(s.error, c.error) << threads << " threads";
                EXPECT_EQ(s.detail, c.detail);
                // Through the view: the same fault after the same content.
                for (const bool mixed : {false, true}) {
                    const streamed v =
                        stream_decompress_view(c.frame, threads, cut, fixed_cut(777), mixed);
                    EXPECT_EQ(v.error, c.error) << threads << " threads, mixed " << mixed;
                    EXPECT_EQ(v.detail, c.detail);
                    EXPECT_EQ(v.out, s.out);
                }
            }
        }
    }
}

// A destination short of the content, on any thread count: the one-shot decoder says so and
// writes nothing past its capacity, which ends at a guard page.
TEST(FrameErrors, ShortDestinationIsNeverOverrun) {
    const bytes one = varied(3 * FRAME_MIN_BLOCK_SIZE + 4464, 8);
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    bytes two = one_shot_compress(one, options);
    const bytes again = one_shot_compress(one, options);
    two.insert(two.end(), again.begin(), again.end());
    const struct {
        const char* name;
        const bytes& frames;
        std::size_t content;
    } inputs[] = {{"one frame", one_shot_compress(one, options), one.size()},
                  {"two frames", two, 2 * one.size()}};
    for (const auto& input : inputs) {
        guarded_region region(input.content);
        // Capacities that end within a block, so that the blocks after it would land on the
        // guard page, and within the last block of a frame that another follows.
        const std::size_t block = FRAME_MIN_BLOCK_SIZE;
        for (const std::size_t capacity : {std::size_t{0}, std::size_t{5}, block - 100,
                                           2 * block - 1, one.size() - 1, input.content - 1}) {
            for (const unsigned threads : {1u, 3u}) {
                const frame_result r = decompress_frame(input.frames.data(), input.frames.size(),
                                                        region.tail(capacity), capacity, threads);
                EXPECT_EQ(r.error, frame_error::destination_too_small)
                    << input.name << ", capacity " << capacity << ", " << threads << " threads";
            }
        }
    }
}

TEST(FrameErrors, ArgumentsAndRoom) {
    const bytes data = varied(2 * SMALL, 4);
    frame_options options;
    options.block_size = 100 << 10;
    bytes out(1 << 20);
    EXPECT_EQ(frame_bound(data.size(), options), 0u);
    EXPECT_EQ(compress_frame(data.data(), data.size(), out.data(), out.size(), options).error,
              frame_error::bad_argument);
    frame_compressor compressor;
    EXPECT_EQ(compressor.start(options).error, frame_error::bad_argument);
    EXPECT_EQ(compressor.compress(data.data(), 1, out.data(), 1, true).error,
              frame_error::bad_argument);

    options.block_size = FRAME_MIN_BLOCK_SIZE;
    const bytes frame = one_shot_compress(data, options);
    EXPECT_EQ(compress_frame(data.data(), data.size(), out.data(), frame.size() - 1, options).error,
              frame_error::destination_too_small);
    EXPECT_EQ(decompress_frame(frame.data(), frame.size(), out.data(), data.size() - 1).error,
              frame_error::destination_too_small);
    EXPECT_EQ(decompress_frame(frame.data(), frame.size(), out.data(), data.size()).size,
              data.size());

    // A pledged content size that the input does not keep.
    options.content_size_known = true;
    options.content_size = data.size() + 1;
    EXPECT_EQ(stream_compress(data, options, fixed_cut(5000), fixed_cut(5000)).error,
              frame_error::content_size);
    options.content_size = data.size() - 1;
    EXPECT_EQ(stream_compress(data, options, fixed_cut(5000), fixed_cut(5000)).error,
              frame_error::content_size);
}

// Once a call has said that the input ends, later calls give the same end: more input, or the
// end taken back, is refused, on any thread count, and the frame is lost.
TEST(FrameErrors, InputAfterTheEndIsRefused) {
    const bytes data = varied(5 * SMALL, 13);
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    for (const unsigned threads : {1u, 4u}) {
        options.threads = threads;
        for (const int how : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, way " << how);
            frame_compressor compressor;
            ASSERT_TRUE(compressor.start(options).ok());
            bytes out(frame_bound(data.size(), options));
            const std::size_t given = 3 * SMALL;
            // Little room, so that the frame is not done after the first call.
            stream_result r = compressor.compress(data.data(), given, out.data(), 100, true);
            ASSERT_TRUE(r.ok());
            std::size_t left = given - r.consumed;
            if (how == 2) {  // the frame completed first
                std::size_t produced = r.produced;
                while (!r.done) {
                    r = compressor.compress(data.data() + given - left, left, out.data() + produced,
                                            out.size() - produced, true);
                    ASSERT_TRUE(r.ok());
                    left -= r.consumed;
                    produced += r.produced;
                }
            }
            const std::size_t more = how == 1 ? left : left + 10;
            r = compressor.compress(data.data() + given - left, more, out.data(), out.size(),
                                    how != 1);
            EXPECT_EQ(r.error, frame_error::bad_argument);
            EXPECT_EQ(compressor.compress(nullptr, 0, out.data(), out.size(), true).error,
                      frame_error::bad_argument)
                << "the frame is lost";
        }
    }
}

TEST(FrameErrors, ContentSizeFromTheHeader) {
    const bytes data = varied(1000, 5);
    frame_options options;
    const bytes stated = one_shot_compress(data, options);
    frame_result r = frame_content_size(stated.data(), stated.size());
    EXPECT_EQ(r.error, frame_error::none);
    EXPECT_EQ(r.size, data.size());
    const streamed unstated = stream_compress(data, options, fixed_cut(100), fixed_cut(100));
    r = frame_content_size(unstated.out.data(), unstated.out.size());
    EXPECT_EQ(r.error, frame_error::size_unknown);
    EXPECT_EQ(frame_content_size(stated.data(), 10).error, frame_error::truncated);
    EXPECT_EQ(frame_content_size("abcd", 4).error, frame_error::not_a_frame);
}

// Skippable frames anywhere between frames are passed over by every reader.
TEST(FrameErrors, SkippableFramesArePassedOver) {
    const bytes a = varied(SMALL + 5, 6), b = varied(300, 7);
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    const bytes user{0x53, 0x4C, 0x50, 0xA3, 3, 0, 0, 0, 'm', 'e', 't'};
    const bytes empty_user{0x53, 0x4C, 0x50, 0xA0, 0, 0, 0, 0};
    bytes stream = user;
    for (const bytes& part :
         {one_shot_compress(a, options), empty_user, one_shot_compress(b, frame_options{}), user})
        stream.insert(stream.end(), part.begin(), part.end());
    bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    for (const unsigned threads : {1u, 3u}) {
        const streamed s = stream_decompress(stream, threads, fixed_cut(3), fixed_cut(1000));
        EXPECT_EQ(s.error, frame_error::none);
        EXPECT_EQ(s.out, expected);
    }
    // A skippable frame cut short is a cut stream.
    stream.pop_back();
    EXPECT_EQ(stream_decompress(stream, 1, fixed_cut(100), fixed_cut(100)).error,
              frame_error::truncated);
}

}  // namespace
}  // namespace slotpack::test
