// read_frame_header: what the first frame's header states, for every combination of the header's
// flags and block sizes, behind skippable frames, and the header's own errors.
#include <gtest/gtest.h>
#include <slotpack/frame.h>

#include "frame_helpers.h"

namespace {

using namespace slotpack;
using namespace slotpack::test;

// Each frame is written with known options and its header read back, so a flag stored in the wrong
// place or lost shows as a mismatch with the options that made it.
TEST(FrameHeader, StatesTheOptionsItWasWrittenWith) {
    const bytes data = varied(3000, 11);
    for (const std::uint32_t block_size : {FRAME_MIN_BLOCK_SIZE, FRAME_MAX_BLOCK_SIZE}) {
        // The three low bits of the counter each drive one option, so 0 to 7 covers all eight
        // combinations. For example, 5 is binary 101: content checksum and seek index on, block
        // checksums off.
        for (unsigned flags = 0; flags < 8; ++flags) {
            frame_options options;
            options.block_size = block_size;
            options.content_checksum = (flags & 1) != 0;
            options.block_checksums = (flags & 2) != 0;
            options.seek_index = (flags & 4) != 0;
            const bytes frame = one_shot_compress(data, options);
            frame_header_info info;
            const frame_result r = read_frame_header(frame.data(), frame.size(), info);
            ASSERT_TRUE(r.ok()) << flags;
            // The size is 16 under every flag combination, so the flags take no extra header
            // bytes. The stated content size does: the next test's header, without it, is 8 bytes.
            EXPECT_EQ(r.size, 16u);
            EXPECT_EQ(info.header_size, 16u);
            EXPECT_EQ(info.block_size, block_size);
            EXPECT_TRUE(info.content_size_known);
            EXPECT_EQ(info.content_size, data.size());
            EXPECT_EQ(info.content_checksum, options.content_checksum);
            EXPECT_EQ(info.block_checksums, options.block_checksums);
            EXPECT_EQ(info.seek_index, options.seek_index);
            // The header alone is enough.
            EXPECT_TRUE(read_frame_header(frame.data(), 16, info).ok());
            // One byte short of the header must give truncated, not a partly filled success.
            EXPECT_EQ(read_frame_header(frame.data(), 15, info).error, frame_error::truncated);
        }
    }
}

TEST(FrameHeader, UnstatedSizeAndSkippableFramesBefore) {
    const bytes data = varied(1000, 12);
    frame_options options;
    // The options leave content_size_known at its default and the data arrives in pieces, so the
    // header is written without a content size.
    const streamed unstated = stream_compress(data, options, fixed_cut(100), fixed_cut(100));
    // A skippable frame of 11 bytes: a 4-byte magic, the length 3 in little-endian order, then 3
    // bytes of content. The reader must step over it to reach the real header.
    bytes input{0x53, 0x4C, 0x50, 0xA3, 3, 0, 0, 0, 'm', 'e', 't'};
    input.insert(input.end(), unstated.out.begin(), unstated.out.end());
    frame_header_info info;
    const frame_result r = read_frame_header(input.data(), input.size(), info);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(info.header_size, 8u);
    EXPECT_FALSE(info.content_size_known);
    // The size query passes the skippable frame too: it reports that the size is unstated, not
    // that the input is no frame.
    EXPECT_EQ(frame_content_size(input.data(), input.size()).error, frame_error::size_unknown);

    // Four bytes are enough to rule out a magic. Two are not: "SL" is 0x53 0x4C, which also starts
    // the skippable magic above, so the answer is that more input is needed.
    EXPECT_EQ(read_frame_header("abcd", 4, info).error, frame_error::not_a_frame);
    EXPECT_EQ(read_frame_header("SL", 2, info).error, frame_error::truncated);
    // Nine bytes end inside the skippable frame, after its 8-byte head and one of its 3 content
    // bytes.
    EXPECT_EQ(read_frame_header(input.data(), 9, info).error, frame_error::truncated);
    // This copy has no skippable frame in front, so index 7 is the last byte of the 8-byte header.
    bytes damaged = unstated.out;
    damaged[7] ^= 1;  // the header check
    EXPECT_EQ(read_frame_header(damaged.data(), damaged.size(), info).error,
              frame_error::header_checksum);
}

}  // namespace
