// Random access through the seek index: ranges at and around every block boundary, the empty
// range, the whole content and ranges past the end against the slice of the original, through
// a buffer and through a read function; listing from the index and by walking agree; a damaged
// index is an error, never a wrong slice.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

struct indexed_file {
    bytes content, file;
    std::vector<std::uint64_t> boundaries;  // block boundaries in the content
    std::size_t second_frame = 0;           // where the second frame starts in the file
};

// Two frames, the second with block checksums, each with its index.
indexed_file two_frames() {
    indexed_file f;
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    for (const std::size_t size : {5 * SMALL + 77, 2 * SMALL}) {
        const bytes part = varied(size, size);
        for (std::size_t at = 0; at < size; at += SMALL)
            f.boundaries.push_back(f.content.size() + at);
        f.content.insert(f.content.end(), part.begin(), part.end());
        const bytes frame = one_shot_compress(part, options);
        f.second_frame = f.file.size();
        f.file.insert(f.file.end(), frame.begin(), frame.end());
        options.block_checksums = true;
    }
    f.boundaries.push_back(f.content.size());
    return f;
}

TEST(FrameRange, EveryRangeAroundTheBoundariesGivesTheSlice) {
    const indexed_file f = two_frames();
    frame_index index;
    ASSERT_EQ(index.read(f.file.data(), f.file.size()).error, frame_error::none);
    const frame_summary& s = index.summary();
    EXPECT_EQ(s.frames, 2u);
    EXPECT_EQ(s.blocks, 8u);
    EXPECT_EQ(s.original, f.content.size());
    EXPECT_EQ(s.compressed, f.file.size());
    EXPECT_TRUE(s.indexed);
    frame_summary walked;
    bytes file = f.file;
    ASSERT_EQ(list_frames(&read_bytes, &file, walked).error, frame_error::none);
    EXPECT_EQ(walked.frames, s.frames);
    EXPECT_EQ(walked.blocks, s.blocks);
    EXPECT_EQ(walked.original, s.original);
    EXPECT_EQ(walked.compressed, s.compressed);
    EXPECT_EQ(walked.block_checksums, false);
    EXPECT_EQ(walked.indexed, true);

    std::vector<std::uint64_t> points;
    for (const std::uint64_t b : f.boundaries)
        for (const std::int64_t d : {-1, 0, 1})
            if (static_cast<std::int64_t>(b) + d >= 0 && b + d <= f.content.size())
                points.push_back(b + d);
    bytes out(f.content.size());
    for (const std::uint64_t from : points) {
        for (const std::uint64_t to : points) {
            if (to < from) continue;
            const frame_result r =
                index.decompress_range(&read_bytes, &file, from, to - from, out.data(), out.size());
            ASSERT_EQ(r.error, frame_error::none) << from << ".." << to;
            ASSERT_EQ(r.size, to - from);
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(to - from),
                                   f.content.begin() + static_cast<long>(from)))
                << from << ".." << to;
        }
    }
    const frame_result whole = index.decompress_range(f.file.data(), f.file.size(), 0,
                                                      f.content.size(), out.data(), out.size());
    EXPECT_EQ(whole.size, f.content.size());
    EXPECT_EQ(out, f.content);
    EXPECT_EQ(
        index.decompress_range(&read_bytes, &file, f.content.size(), 1, out.data(), out.size())
            .error,
        frame_error::range_past_end);
    EXPECT_EQ(
        index.decompress_range(&read_bytes, &file, 1, f.content.size(), out.data(), out.size())
            .error,
        frame_error::range_past_end);
    EXPECT_EQ(
        index.decompress_range(&read_bytes, &file, f.content.size() + 1, 0, out.data(), out.size())
            .error,
        frame_error::range_past_end);
    EXPECT_EQ(index.decompress_range(&read_bytes, &file, 0, 10, out.data(), 9).error,
              frame_error::destination_too_small);
    EXPECT_EQ(index.decompress_range(&read_fails, nullptr, 0, 10, out.data(), 10).error,
              frame_error::read_failed);
}

TEST(FrameRange, DamageIsAnErrorNeverAWrongSlice) {
    const indexed_file f = two_frames();
    // The second frame's index: its last bytes.
    const std::size_t index_size = 8 + 8 * 2 + 13;
    bytes out(f.content.size());
    for (std::size_t at = f.file.size() - index_size; at < f.file.size(); ++at) {
        for (const std::uint8_t flip : {0x01, 0x80}) {
            bytes damaged = f.file;
            damaged[at] ^= flip;
            frame_index index;
            const frame_result r = index.read(&read_bytes, &damaged, damaged.size());
            if (r.ok()) {
                const frame_result got = index.decompress_range(
                    damaged.data(), damaged.size(), 0, f.content.size(), out.data(), out.size());
                EXPECT_TRUE(!got.ok() || out == f.content) << at;
            } else {
                EXPECT_NE(r.error, frame_error::none);
            }
            EXPECT_FALSE(r.ok()) << "a damaged index read as sound at " << at;
        }
    }
    // A damaged block is found when its range is read, where its frame has block checks (the
    // content check covers whole frames only).
    frame_index index;
    ASSERT_TRUE(index.read(f.file.data(), f.file.size()).ok());
    const std::uint64_t second = 5 * SMALL + 77;
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{500}}) {
        bytes damaged = f.file;
        damaged[f.second_frame + 16 + at] ^= 0x5A;
        const frame_result r = index.decompress_range(damaged.data(), damaged.size(), second, 100,
                                                      out.data(), out.size());
        EXPECT_FALSE(r.ok()) << at;
        EXPECT_EQ(r.detail, 1u);
    }
    // Without an index there is none to read; a frame without one before indexed frames too.
    frame_options plain;
    plain.block_size = FRAME_MIN_BLOCK_SIZE;
    bytes unindexed = one_shot_compress(f.content, plain);
    EXPECT_EQ(index.read(unindexed.data(), unindexed.size()).error, frame_error::no_index);
    unindexed.insert(unindexed.end(), f.file.begin(), f.file.end());
    EXPECT_EQ(index.read(unindexed.data(), unindexed.size()).error, frame_error::no_index);
    frame_summary walked;
    ASSERT_EQ(list_frames(&read_bytes, &unindexed, walked).error, frame_error::none);
    EXPECT_EQ(walked.frames, 3u);
    EXPECT_FALSE(walked.indexed);
}

}  // namespace
}  // namespace slotpack::test
