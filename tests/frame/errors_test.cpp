// Every error of the frame library from a frame made for it, through one-shot and streaming
// decoding alike: the same code, the same block number, whatever the threads and the cutting.
#include <gtest/gtest.h>
#include <xxhash.h>

#include "frame_helpers.h"
#include "guard_pages.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

// The header check of a frame header of `size` bytes, after a change to it.
void reseal_header(bytes& frame, std::size_t size) {
    frame[size - 1] = static_cast<std::uint8_t>(XXH32(frame.data() + 4, size - 5, 0) >> 8);
}

// Where each block starts, after a 16-byte header.
std::vector<std::size_t> block_starts(const bytes& frame, bool block_checks) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 16; frame[at] != 0;
         at += block_compressed_size(&frame[at]) + (block_checks ? 4 : 0))
        starts.push_back(at);
    return starts;
}

struct error_case {
    const char* name;
    bytes frame;
    frame_error error;
    std::uint64_t detail;
    const char* message;
};

std::vector<error_case> error_cases() {
    const bytes data = varied(3 * SMALL + 100, 3);
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    const bytes frame = one_shot_compress(data, options);
    options.block_checksums = true;
    const bytes checked = one_shot_compress(data, options);
    const auto starts = block_starts(frame, false);
    const auto checked_starts = block_starts(checked, true);

    std::vector<error_case> cases;
    auto add = [&](const char* name, bytes f, frame_error e, std::uint64_t detail,
                   const char* message) {
        cases.push_back({name, std::move(f), e, detail, message});
    };
    add("text", bytes{'h', 'e', 'l', 'l', 'o'}, frame_error::not_a_frame, 0,
        "not a slotpack frame");
    add("empty", bytes{}, frame_error::not_a_frame, 0, "not a slotpack frame");
    add("cut_magic", bytes(frame.begin(), frame.begin() + 3), frame_error::truncated, 0,
        "truncated frame");
    add("cut_block", bytes(frame.begin(), frame.begin() + static_cast<long>(starts[2]) + 50),
        frame_error::truncated, 0, "truncated frame");
    add("cut_index", bytes(frame.begin(), frame.end() - 1), frame_error::truncated, 0,
        "truncated frame");
    bytes f = frame;
    f[4] = 2;
    add("version", f, frame_error::unsupported_version, 2, "unsupported frame version 2");
    f = frame;
    f[5] |= 0x40;
    add("flags", f, frame_error::corrupt_header, 0, "corrupt frame header");
    f = frame;
    f[15] ^= 1;
    add("header_check", f, frame_error::header_checksum, 0, "frame header checksum mismatch");
    f = frame;
    f[starts[1]] = 0x30;
    add("block_flags", f, frame_error::corrupt_block, 2, "block 2 is corrupt");
    f = frame;
    f[starts[2] + 1] ^= 0x01;
    add("block_size", f, frame_error::corrupt_block, 3, "block 3 is corrupt");
    f = checked;
    f[checked_starts[2] - 2] ^= 0x01;
    add("block_check", f, frame_error::block_checksum, 2,
        "block 2 is corrupt (block checksum mismatch)");
    f = frame;
    f[7] ^= 0x01;  // the stated content size
    reseal_header(f, 16);
    add("content_size", f, frame_error::content_size, 0, "content size mismatch");
    const std::size_t index_size = 8 + 8 * starts.size() + 13;
    f = frame;
    f[f.size() - index_size - 3] ^= 0x01;
    add("content_check", f, frame_error::content_checksum, 0, "content checksum mismatch");
    f = frame;
    f.push_back(0);
    add("after", f, frame_error::data_after_frames, 0,
        "data after the last frame is not a slotpack frame");
    f = frame;
    f[f.size() - index_size + 8 + 3] ^= 0x01;
    add("index_entry", f, frame_error::corrupt_index, 0, "corrupt seek index");
    f = frame;
    f[f.size() - index_size + 3] ^= 0x01;  // the skippable frame's kind
    add("index_kind", f, frame_error::corrupt_index, 0, "corrupt seek index");
    f = frame;
    f[f.size() - 1] ^= 0x01;  // the footer magic
    add("index_magic", f, frame_error::corrupt_index, 0, "corrupt seek index");
    return cases;
}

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
