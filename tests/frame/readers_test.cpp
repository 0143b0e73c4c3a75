// The readers of the frame structure against the decompressor: the listing walk and the seek
// index give the decompressor's verdict on every damaged frame of the error table, or, where
// the damage lies inside a payload that they do not read, never a wrong result.
#include <gtest/gtest.h>

#include "error_cases.h"
#include "frame_helpers.h"

namespace slotpack::test {
namespace {

// Fills the stack below the caller with set bits, so that state which a reader does not set up
// holds them instead of the zeros of a fresh stack.
[[gnu::noinline]] void spoil_stack() {
    volatile std::uint8_t junk[std::size_t{1} << 17];
    for (auto& b : junk) b = 0xFF;
}

frame_result list(const bytes& file, frame_summary& summary) {
    spoil_stack();
    return list_frames(&read_bytes, const_cast<bytes*>(&file), summary);
}

TEST(FrameReaders, ListingAndIndexGiveTheDecompressorsVerdict) {
    for (const auto& c : error_cases()) {
        SCOPED_TRACE(c.name);
        frame_summary summary;
        const frame_result listed = list(c.frame, summary);
        if (!c.in_payload) {
            EXPECT_EQ(listed.error, c.error);
            EXPECT_EQ(listed.detail, c.detail);
        }
        // The seek index reads from the end and only the blocks asked for: it fails, or gives
        // what the decompressor gives before the fault.
        const streamed decoded = stream_decompress(c.frame, 1, fixed_cut(1 << 30), fixed_cut(1 << 20));
        frame_index index;
        if (!index.read(c.frame.data(), c.frame.size()).ok()) continue;
        const std::uint64_t size = index.summary().original;
        bytes out(size);
        const frame_result whole =
            index.decompress_range(c.frame.data(), c.frame.size(), 0, size, out.data(), size);
        if (whole.ok()) {
            EXPECT_TRUE(c.in_payload) << "a damaged frame read as sound through its index";
            EXPECT_EQ(out, decoded.out);
        }
    }
}

bytes skippable(std::uint8_t kind, const bytes& payload) {
    bytes f{0x53, 0x4C, 0x50, kind};
    for (unsigned i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// A payload that ends in a seek index's footer: `entries` entries of 8 bytes, flags 0x08.
bytes index_payload(std::size_t entries) {
    bytes p(8 * entries, 0x11);
    for (const std::uint8_t b : {std::uint8_t(entries), std::uint8_t{0}, std::uint8_t{0},
                                 std::uint8_t{0}, std::uint8_t{0x08}})
        p.push_back(b);
    const std::uint32_t check = XXH32(p.data(), p.size(), 0);
    for (unsigned i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
    for (const std::uint8_t b : {0x53, 0x4C, 0x50, 0x49}) p.push_back(b);
    return p;
}

// Seek indexes where no frame calls for one, and skippable frames cut short: every reader of
// the structure gives the decompressor's verdict, from state it has set up itself.
TEST(FrameReaders, IndexesWhereNoneMayBe) {
    const bytes data = varied(3000, 9);
    frame_options options;
    const bytes plain = one_shot_compress(data, options);
    const struct {
        const char* name;
        bytes file;
        frame_error error;
        bool before_frames = true;  // so before a frame as well, for frame_content_size
    } cases[] = {
        {"empty index first", skippable(0xAE, {}), frame_error::corrupt_index},
        {"short index first", skippable(0xAE, bytes(12, 0)), frame_error::corrupt_index},
        {"index first", skippable(0xAE, index_payload(2)), frame_error::corrupt_index},
        {"footer in a user frame first", skippable(0xA3, index_payload(1)),
         frame_error::corrupt_index},
        {"index after a frame without one",
         [&] {
             bytes f = plain;
             const bytes i = skippable(0xAE, index_payload(1));
             f.insert(f.end(), i.begin(), i.end());
             return f;
         }(),
         frame_error::corrupt_index, false},
        {"user frame cut short", bytes{0x53, 0x4C, 0x50, 0xA1, 9, 0, 0, 0, 1, 2},
         frame_error::truncated, false},
        {"user frames only", skippable(0xA1, bytes(40, 7)), frame_error::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes out(data.size() + 1);
        EXPECT_EQ(decompress_frame(c.file.data(), c.file.size(), out.data(), out.size()).error,
                  c.error);
        frame_summary summary;
        EXPECT_EQ(list(c.file, summary).error, c.error);
        if (!c.before_frames) continue;
        bytes before = c.file;
        before.insert(before.end(), plain.begin(), plain.end());
        spoil_stack();
        const frame_result size = frame_content_size(before.data(), before.size());
        EXPECT_EQ(size.error, c.error);
        if (size.ok()) {
            EXPECT_EQ(size.size, data.size());
        }
    }
}

// The content size is the first frame's, after any skippable frames; the listing's faults.
TEST(FrameReaders, ContentSizeAndListingFaults) {
    const bytes data = varied(5000, 10);
    bytes file = skippable(0xA0, {});
    for (const bytes& part : {skippable(0xA5, bytes(100, 3)), one_shot_compress(data, {})})
        file.insert(file.end(), part.begin(), part.end());
    const frame_result size = frame_content_size(file.data(), file.size());
    EXPECT_EQ(size.error, frame_error::none);
    EXPECT_EQ(size.size, data.size());
    EXPECT_EQ(frame_content_size(file.data(), 50).error, frame_error::truncated);

    frame_summary summary;
    EXPECT_EQ(list_frames(&read_fails, nullptr, summary).error, frame_error::read_failed);
    ASSERT_EQ(list(file, summary).error, frame_error::none);
    EXPECT_EQ(summary.frames, 1u);
    EXPECT_EQ(summary.original, data.size());
    EXPECT_EQ(summary.compressed, file.size());
    file.push_back(0x53);
    EXPECT_EQ(list(file, summary).error, frame_error::truncated);
    file.back() = 0x20;
    EXPECT_EQ(list(file, summary).error, frame_error::data_after_frames);
}

// Every prefix of a file that holds each kind of thing the structure has (skippable frames, a
// seek index, block checks, a stated content size): the listing, which reads headers only, and
// the decompressor, fed the prefix in small pieces, give one verdict.
TEST(FrameReaders, EveryPrefixGetsOneVerdict) {
    frame_options indexed;
    indexed.block_size = FRAME_MIN_BLOCK_SIZE;
    indexed.block_checksums = indexed.seek_index = true;
    indexed.content_size_known = true;
    indexed.content_size = FRAME_MIN_BLOCK_SIZE + 10;
    bytes file = skippable(0xA3, bytes(20, 7));
    for (const bytes& part : {one_shot_compress(varied(indexed.content_size, 4), indexed),
                              skippable(0xA0, {}), one_shot_compress(varied(300, 5), {})})
        file.insert(file.end(), part.begin(), part.end());
    for (std::size_t n = 0; n <= file.size(); ++n) {
        // Past the first block's header, only the cuts near a structure's edge tell anything new.
        const bool near_edge = n < 64 || file.size() - n < 64 || n % 4093 == 0;
        if (!near_edge) continue;
        SCOPED_TRACE(n);
        const bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        frame_summary summary;
        const frame_result listed = list(prefix, summary);
        const streamed decoded =
            stream_decompress(prefix, 1, random_cut(n, 64), fixed_cut(1 << 20));
        EXPECT_EQ(listed.error, decoded.error);
        EXPECT_EQ(listed.detail, decoded.detail);
    }
}

}  // namespace
}  // namespace slotpack::test
