// Random access through the seek index: ranges at and around every block boundary, the empty
// range, the whole content and ranges past the end against the slice of the original, through
// a buffer and through a read function; listing from the index and by walking agree; a damaged
// index is an error, never a wrong slice.
#include <gtest/gtest.h>

#include <xxhash.h>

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

// Reads of the file, as a range of offsets: the lowest and the highest end.
struct watched_file {
    const bytes* file;
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
};

std::int64_t read_watched(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
    auto& w = *static_cast<watched_file*>(context);
    const std::int64_t n = read_bytes(const_cast<bytes*>(w.file), offset, buffer, size);
    if (n > 0) {
        w.low = std::min(w.low, offset);
        w.high = std::max(w.high, offset + static_cast<std::uint64_t>(n));
    }
    return n;
}

TEST(FrameRange, FileSpanIsWhatTheRangeReads) {
    const indexed_file f = two_frames();
    frame_index index;
    std::uint64_t at = 7;
    EXPECT_EQ(index.file_span(0, 1, at).error, frame_error::no_index);
    ASSERT_EQ(index.read(f.file.data(), f.file.size()).error, frame_error::none);
    bytes out(f.content.size());
    for (const std::uint64_t b : f.boundaries) {
        for (const std::int64_t d : {-1, 0, 1}) {
            for (const std::uint64_t length : {std::uint64_t{1}, std::uint64_t{2}, SMALL + 1}) {
                const std::uint64_t from = b + d;
                if (static_cast<std::int64_t>(b) + d < 0 || from + length > f.content.size())
                    continue;
                const frame_result span = index.file_span(from, length, at);
                ASSERT_EQ(span.error, frame_error::none);
                watched_file w{&f.file};
                // A fresh index, which keeps no block from an earlier range.
                frame_index fresh;
                ASSERT_TRUE(fresh.read(f.file.data(), f.file.size()).ok());
                ASSERT_EQ(fresh.decompress_range(&read_watched, &w, from, length, out.data(),
                                                 out.size())
                              .error,
                          frame_error::none);
                // Nothing to read where the block decoded last holds the whole range.
                if (span.size == 0) {
                    EXPECT_EQ(w.high, 0u) << from << "+" << length;
                    continue;
                }
                EXPECT_EQ(at, w.low) << from << "+" << length;
                EXPECT_EQ(at + span.size, w.high) << from << "+" << length;
            }
        }
    }
    const frame_result empty = index.file_span(5, 0, at);
    EXPECT_EQ(empty.error, frame_error::none);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(index.file_span(f.content.size(), 1, at).error, frame_error::range_past_end);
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

// Rewrites the entries of the seek index that ends at `index_end` in `file`, with `blocks`
// entries, through `change`, and seals the index's check again.
template <typename Change>
void rewrite_index(bytes& file, std::size_t index_end, std::size_t blocks, Change change) {
    const std::size_t payload = index_end - (8 * blocks + 13);
    std::vector<std::uint32_t> sizes(2 * blocks);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        std::memcpy(&sizes[i], &file[payload + 4 * i], 4);
    change(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        std::memcpy(&file[payload + 4 * i], &sizes[i], 4);
    const std::uint32_t check = XXH32(&file[payload], 8 * blocks + 5, 0);
    std::memcpy(&file[payload + 8 * blocks + 5], &check, 4);
}

// An index whose entries keep their sums but not their blocks' sizes passes its own check and
// the headers' rules; reading it, or any range through it, must fail, never give other bytes
// than the frame holds.
TEST(FrameRange, EntriesThatDoNotMatchTheirBlocksAreFound) {
    const indexed_file f = two_frames();
    const std::size_t first_index_end = f.second_frame;
    const struct {
        const char* name;
        std::size_t block, to;  // an amount moves from the entry of `block` to that of `to`
        bool compressed;
        std::uint32_t amount;
    } cases[] = {{"content from the first block to the last", 0, 5, false, 100},
                 {"content between neighbours", 2, 3, false, 1},
                 {"bytes from the first block to the second", 0, 1, true, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = f.file;
        rewrite_index(file, first_index_end, 6, [&](std::vector<std::uint32_t>& sizes) {
            const std::size_t field = c.compressed ? 0 : 1;
            sizes[2 * c.block + field] -= c.amount;
            sizes[2 * c.to + field] += c.amount;
        });
        frame_index index;
        const frame_result r = index.read(&read_bytes, &file, file.size());
        if (!r.ok()) {
            EXPECT_EQ(r.error, frame_error::corrupt_index);
            continue;
        }
        bytes out(f.content.size());
        for (std::uint64_t at = 0; at < 6 * SMALL; at += SMALL / 3) {
            const frame_result got =
                index.decompress_range(&read_bytes, &file, at, 50, out.data(), out.size());
            if (got.ok()) {
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50,
                                       f.content.begin() + static_cast<long>(at)))
                    << "wrong bytes at " << at;
            }
        }
        ADD_FAILURE() << "an index that does not match its blocks read as sound";
    }
}

// A read function that counts its calls and the bytes they ask for.
struct counting_file {
    const bytes* file;
    std::size_t calls = 0;
    std::uint64_t asked = 0;
    static std::int64_t read(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
        auto& self = *static_cast<counting_file*>(context);
        ++self.calls;
        self.asked += size;
        return read_bytes(const_cast<bytes*>(self.file), offset, buffer, size);
    }
};

// Ranges read in order, each smaller than a block, decode each block once: the calls that read
// blocks are one per block, not one per range.
TEST(FrameRange, RangesInOrderDecodeEachBlockOnce) {
    const indexed_file f = two_frames();
    frame_index index;
    ASSERT_TRUE(index.read(f.file.data(), f.file.size()).ok());
    counting_file counter{&f.file};
    bytes out(f.content.size()), piece(1000);
    for (std::uint64_t at = 0; at < f.content.size(); at += piece.size()) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), f.content.size() - at));
        ASSERT_TRUE(index.decompress_range(&counting_file::read, &counter, at, n, piece.data(),
                                           piece.size())
                        .ok());
        std::copy_n(piece.begin(), n, out.begin() + static_cast<long>(at));
    }
    EXPECT_EQ(out, f.content);
    EXPECT_EQ(counter.calls, index.summary().blocks);
}

// Files of many blocks and of empty frames: the compact index finds every block from its marks
// across the frames, empty ones included.
TEST(FrameRange, ManyBlocksAndEmptyFrames) {
    bytes content, file;
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    for (const std::size_t size : {std::size_t{0}, 3 * SMALL + 5, std::size_t{0}, 130 * SMALL + 7,
                                   std::size_t{1}, std::size_t{0}}) {
        const bytes part = varied(size, size + 3);
        content.insert(content.end(), part.begin(), part.end());
        const bytes frame = one_shot_compress(part, options);
        file.insert(file.end(), frame.begin(), frame.end());
        options.block_checksums = !options.block_checksums;
    }
    frame_index index;
    ASSERT_EQ(index.read(file.data(), file.size()).error, frame_error::none);
    EXPECT_EQ(index.summary().blocks, 4u + 131u + 1u);
    EXPECT_EQ(index.summary().frames, 6u);
    bytes out(content.size());
    random_stream random(7);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {{0, content.size()}};
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t from = random.below(static_cast<std::uint32_t>(content.size()));
        ranges.push_back({from, random.below(static_cast<std::uint32_t>(
                                    std::min<std::uint64_t>(content.size() - from, 3 * SMALL)))});
    }
    for (const std::uint64_t mark : {64 * SMALL + 3 * SMALL + 5, 128 * SMALL})
        ranges.push_back({mark - 1, 2});
    for (const auto& [from, length] : ranges) {
        const frame_result r =
            index.decompress_range(file.data(), file.size(), from, length, out.data(), out.size());
        ASSERT_EQ(r.error, frame_error::none) << from << "+" << length;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(length),
                               content.begin() + static_cast<long>(from)))
            << from << "+" << length;
    }
}

}  // namespace
}  // namespace slotpack::test
