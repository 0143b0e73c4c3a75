// Frames at every level: the level's blocks, the same frame bytes at any thread count and
// however the input is cut, decoded as any frame is; a level outside 1 to 9 is a bad argument.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace slotpack::test {
namespace {

// For each level, one frame made with the default thread count is the reference. One-shot and
// streamed frames at other thread counts must equal it byte for byte, and it must decode to the
// original data.
TEST(FrameLevels, EachLevelsBytesWhateverTheThreadsAndTheCutting) {
    const std::size_t size = 5 * FRAME_MIN_BLOCK_SIZE + 3;  // a last block of 3 bytes
    const bytes data = varied(size, 19);
    // The largest value lets the first level pass the size comparison, which has no earlier frame
    // to compare with.
    std::size_t previous = SIZE_MAX;
    // Steps of 4 visit levels 1, 5 and 9: both ends of the range and its middle.
    for (int level = 1; level <= 9; level += 4) {
        for (const bool fast_decode : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << (fast_decode ? " fast" : ""));
            frame_options options;
            options.block_size = FRAME_MIN_BLOCK_SIZE;
            options.level = level;
            options.fast_decode = fast_decode;
            options.content_size_known = true;  // as compress_frame states it
            options.content_size = size;
            const bytes expected = one_shot_compress(data, options);
            // Two empty results would compare equal further down, so an empty reference has to
            // stop the test here.
            ASSERT_FALSE(expected.empty());
            // Only frames without fast_decode are compared by size, and each must be strictly
            // smaller than that of the level before: 5 below 1, and 9 below 5.
            if (!fast_decode) {
                EXPECT_LT(expected.size(), previous);
                previous = expected.size();
            }
            // The data makes six blocks, five full and one of 3 bytes, so 2 threads have to share
            // them while 8 threads outnumber them.
            for (const unsigned threads : {2u, 8u}) {
                options.threads = threads;
                EXPECT_EQ(one_shot_compress(data, options), expected) << threads << " threads";
                const streamed s =
                    stream_compress(data, options, random_cut(level, 3 * FRAME_MIN_BLOCK_SIZE),
                                    fixed_cut(4096));
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, expected) << threads << " threads, cut";
            }
            // The buffer is exactly the content's size, so decoding must succeed with no spare
            // room.
            bytes out(size);
            const frame_result r =
                decompress_frame(expected.data(), expected.size(), out.data(), out.size(), 1);
            ASSERT_EQ(r.error, frame_error::none);
            EXPECT_EQ(out, data);
        }
    }
    // Options left untouched must give the same bytes as level 1 asked for by name, which ties the
    // default to that level.
    frame_options level_one;
    level_one.level = 1;
    EXPECT_EQ(one_shot_compress(data, level_one), one_shot_compress(data, frame_options{}));
}

TEST(FrameLevels, OutsideOneToNineIsABadArgument) {
    const bytes data = varied(1000, 3);
    // 0 and 10 lie just outside the two ends of the range, and -1 covers negative values.
    for (const int level : {0, -1, 10}) {
        frame_options options;
        options.level = level;
        // The bound is a plain size with no error field, so 0 is how it reports options it cannot
        // accept.
        EXPECT_EQ(frame_bound(data.size(), options), 0u);
        // Ample room for 1000 bytes of input, so the error below cannot come from a destination
        // that is too small.
        bytes frame(100000);
        EXPECT_EQ(compress_frame(data.data(), data.size(), frame.data(), frame.size(), options).error,
                  frame_error::bad_argument);
        frame_compressor compressor;
        // The streaming compressor refuses the level at start, before it is given any input.
        EXPECT_EQ(compressor.start(options).error, frame_error::bad_argument);
    }
}

}  // namespace
}  // namespace slotpack::test
