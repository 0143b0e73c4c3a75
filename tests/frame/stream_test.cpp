// Streaming against one-shot: the same frame bytes however the input is cut, however little
// room the output has and however many threads work; decoding under every cutting gives the
// original.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace slotpack::test {
namespace {

constexpr std::size_t SMALL = FRAME_MIN_BLOCK_SIZE;

struct cutting {
    const char* name;
    cutter in, out;
};

std::vector<cutting> cuttings() {
    return {
        {"whole", fixed_cut(std::size_t{1} << 30), fixed_cut(std::size_t{1} << 24)},
        {"one_byte", fixed_cut(1), fixed_cut(1)},
        {"seven", fixed_cut(7), fixed_cut(4096)},
        {"page", fixed_cut(4096), fixed_cut(7)},
        {"block_minus_one", fixed_cut(SMALL - 1), fixed_cut(SMALL + 1)},
        {"block_plus_one", fixed_cut(SMALL + 1), fixed_cut(SMALL - 1)},
        {"random", random_cut(5, 3 * SMALL), random_cut(6, 2 * SMALL)},
    };
}

frame_options small_blocks(unsigned threads) {
    frame_options options;
    options.block_size = FRAME_MIN_BLOCK_SIZE;
    options.seek_index = true;
    options.block_checksums = true;
    options.threads = threads;
    return options;
}

TEST(FrameStream, EveryCuttingAndThreadCountWritesTheOneShotBytes) {
    // The last block of 1 to 4 bytes is where compress_block leaves bytes unwritten.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, 3 * SMALL + 2, 9 * SMALL + 1234}) {
        SCOPED_TRACE(size);
        const bytes data = varied(size, size + 1);
        frame_options options = small_blocks(1);
        options.content_size_known = true;
        options.content_size = size;
        const bytes expected = one_shot_compress(data, options);
        ASSERT_FALSE(expected.empty());
        for (const unsigned threads : {1u, 2u, 8u}) {
            options.threads = threads;
            EXPECT_EQ(one_shot_compress(data, options), expected) << threads << " threads";
            for (const auto& c : cuttings()) {
                if (size > 4 * SMALL && (c.in(0) < 8 || c.out(0) < 8) && threads != 2) continue;
                SCOPED_TRACE(c.name);
                const streamed s = stream_compress(data, options, c.in, c.out);
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, expected) << threads << " threads";
            }
        }
        // Decoding: every cutting, one-shot and streaming, on 1 and 8 threads.
        for (const unsigned threads : {1u, 8u}) {
            bytes out(size + 1);
            const frame_result r =
                decompress_frame(expected.data(), expected.size(), out.data(), out.size(), threads);
            ASSERT_EQ(r.error, frame_error::none);
            out.resize(r.size);
            EXPECT_EQ(out, data);
            for (const auto& c : cuttings()) {
                SCOPED_TRACE(c.name);
                const streamed s = stream_decompress(expected, threads, c.in, c.out);
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, data);
            }
        }
    }
}

// The view gives the bytes that decompress gives, however the input is cut, however much of
// each view is released and whether or not decompress calls come in between: across frames,
// skippable frames and seek indexes.
TEST(FrameStream, TheViewGivesWhatDecompressGives) {
    const bytes a = varied(9 * SMALL + 1234, 10), b = varied(3 * SMALL + 2, 11);
    frame_options options = small_blocks(1);
    const bytes user{0x53, 0x4C, 0x50, 0xA3, 3, 0, 0, 0, 'm', 'e', 't'};
    bytes stream = one_shot_compress(a, options);
    options.seek_index = false;
    for (const bytes& part :
         {user, one_shot_compress(b, options), user, one_shot_compress({}, options)})
        stream.insert(stream.end(), part.begin(), part.end());
    bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        for (const auto& c : cuttings()) {
            if ((c.in(0) < 8 || c.out(0) < 8) && threads != 2) continue;
            SCOPED_TRACE(c.name);
            for (const bool mixed : {false, true}) {
                const streamed s = stream_decompress_view(stream, threads, c.in, c.out, mixed);
                ASSERT_EQ(s.error, frame_error::none) << mixed;
                EXPECT_EQ(s.out, expected) << mixed;
            }
        }
    }
}

// Calls that hold many batches: the workers read the input where it lies and decode into the
// caller's output, and must be through with both when the call returns (the test buffers live
// for one call). Pieces that straddle blocks, and output room exactly the content or one short.
TEST(FrameStream, LargeCallsGiveTheSameBytes) {
    const std::size_t size = (std::size_t{10} << 20) + 777;
    const bytes data = varied(size, 3);
    const std::size_t mib = std::size_t{1} << 20;
    for (const std::uint32_t block_size : {FRAME_MIN_BLOCK_SIZE, FRAME_DEFAULT_BLOCK_SIZE}) {
        SCOPED_TRACE(block_size);
        frame_options options = small_blocks(1);
        options.block_size = block_size;
        options.content_size_known = true;
        options.content_size = size;
        const bytes expected = one_shot_compress(data, options);
        ASSERT_FALSE(expected.empty());
        const cutting cuts[] = {
            {"whole", fixed_cut(std::size_t{1} << 30), fixed_cut(32 * mib)},
            {"straddling", fixed_cut(3 * mib + 1), fixed_cut(2 * mib - 1)},
            {"random", random_cut(7, 8 * mib), random_cut(8, 8 * mib)},
        };
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            options.threads = threads;
            for (const auto& c : cuts) {
                SCOPED_TRACE(c.name);
                const streamed s = stream_compress(data, options, c.in, c.out);
                ASSERT_EQ(s.error, frame_error::none);
                EXPECT_EQ(s.out, expected);
                const streamed d = stream_decompress(expected, threads, c.in, c.out);
                ASSERT_EQ(d.error, frame_error::none);
                EXPECT_EQ(d.out, data);
                const streamed v = stream_decompress_view(expected, threads, c.in, c.out, true);
                ASSERT_EQ(v.error, frame_error::none);
                EXPECT_EQ(v.out, data);
            }
            for (const std::size_t room : {size, size - 1}) {
                SCOPED_TRACE(room);
                const streamed d = stream_decompress(expected, threads, fixed_cut(expected.size()),
                                                     fixed_cut(room));
                ASSERT_EQ(d.error, frame_error::none);
                EXPECT_EQ(d.out, data);
            }
        }
    }
}

// On one thread a block goes straight into the caller's output when the room holds its bound,
// and is compressed aside (or decoded aside) when it holds one byte less; both give the same
// bytes, with the block checks and without.
TEST(FrameStream, OutputRoomOfExactlyTheBoundOrOneShort) {
    const bytes data = varied(5 * SMALL + 17, 11);
    for (const bool checks : {false, true}) {
        frame_options options = small_blocks(1);
        options.block_checksums = checks;
        options.content_size_known = true;
        options.content_size = data.size();
        const bytes expected = one_shot_compress(data, options);
        const std::size_t bound = compress_bound(SMALL) + (checks ? 4 : 0);
        for (const std::size_t room : {bound, bound - 1, bound + 1}) {
            SCOPED_TRACE(room);
            const streamed s = stream_compress(data, options, fixed_cut(SMALL), fixed_cut(room));
            ASSERT_EQ(s.error, frame_error::none);
            EXPECT_EQ(s.out, expected);
        }
        for (const std::size_t room : {SMALL, SMALL - 1, SMALL + 1}) {
            SCOPED_TRACE(room);
            const streamed d = stream_decompress(expected, 1, fixed_cut(SMALL), fixed_cut(room));
            ASSERT_EQ(d.error, frame_error::none);
            EXPECT_EQ(d.out, data);
        }
    }
}

// Giving the decompressor exactly the bytes it asks for, and no more, decodes the whole stream:
// the hint never asks for bytes past what it needs next, and never for nothing while input is due.
TEST(FrameStream, TheHintLeadsThroughTheStream) {
    const bytes data = varied(5 * SMALL + 3, 9);
    bytes stream = one_shot_compress(data, small_blocks(1));
    const bytes skippable{0x53, 0x4C, 0x50, 0xA2, 2, 0, 0, 0, 'h', 'i'};
    stream.insert(stream.end(), skippable.begin(), skippable.end());
    const bytes second = one_shot_compress(data, frame_options{});
    stream.insert(stream.end(), second.begin(), second.end());
    for (const unsigned threads : {1u, 4u}) {
        frame_decompressor decompressor;
        ASSERT_TRUE(decompressor.start(threads).ok());
        bytes out(2 * data.size() + 1);
        std::size_t at = 0, produced = 0, want = 4;
        for (int calls = 0; calls < 1000000; ++calls) {
            const std::size_t piece = std::min(want, stream.size() - at);
            const bool end = at + piece == stream.size();
            const stream_result r = decompressor.decompress(
                stream.data() + at, piece, out.data() + produced, out.size() - produced, end);
            ASSERT_TRUE(r.ok()) << frame_error_message(r.error, r.detail);
            ASSERT_EQ(r.consumed, piece) << "took less than it asked for";
            at += r.consumed;
            produced += r.produced;
            if (end && r.done) break;
            ASSERT_GT(r.hint, 0u);
            want = r.hint;
        }
        EXPECT_EQ(at, stream.size());
        out.resize(produced);
        bytes expected = data;
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(out, expected) << threads << " threads";
    }
}

// start() on an object in use drops what it was doing: mid-stream, with batches in flight, and
// after an error, the next stream or frame comes out as from a new object.
TEST(FrameStream, StartAgainOnAUsedObject) {
    const bytes data = varied(6 * SMALL + 321, 12);
    frame_options options = small_blocks(1);
    const bytes frame = one_shot_compress(data, options);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        frame_decompressor decompressor;
        bytes out(data.size());
        for (const bool after_error : {false, true}) {
            ASSERT_TRUE(decompressor.start(threads).ok());
            // Half of the frame, or bytes that are no frame at all.
            const bytes junk(100, 0x20);
            const bytes& first = after_error ? junk : frame;
            const stream_result r = decompressor.decompress(first.data(), first.size() / 2,
                                                            out.data(), SMALL, after_error);
            EXPECT_EQ(r.ok(), !after_error);
            ASSERT_TRUE(decompressor.start(threads).ok());
            std::size_t at = 0, produced = 0;
            for (int calls = 0; calls < 10000; ++calls) {
                const stream_result s = decompressor.decompress(
                    frame.data() + at, frame.size() - at, out.data() + produced,
                    out.size() - produced, true);
                ASSERT_TRUE(s.ok()) << frame_error_message(s.error, s.detail);
                at += s.consumed;
                produced += s.produced;
                if (s.done && at == frame.size()) break;
            }
            EXPECT_EQ(out, data) << "after " << (after_error ? "an error" : "half a stream");
        }

        options.threads = threads;
        options.content_size_known = true;  // as the one-shot frame states it
        options.content_size = data.size();
        frame_compressor compressor;
        bytes written(frame_bound(data.size(), options));
        for (const bool after_error : {false, true}) {
            frame_options first = options;
            if (after_error) first.content_size = 10;  // a pledge that the input breaks
            ASSERT_TRUE(compressor.start(first).ok());
            const stream_result r = compressor.compress(data.data(), data.size() / 2,
                                                        written.data(), written.size(), false);
            EXPECT_EQ(r.ok(), !after_error);
            ASSERT_TRUE(compressor.start(options).ok());
            std::size_t at = 0, produced = 0;
            for (int calls = 0; calls < 10000; ++calls) {
                const stream_result s =
                    compressor.compress(data.data() + at, data.size() - at,
                                        written.data() + produced, written.size() - produced, true);
                ASSERT_TRUE(s.ok()) << frame_error_message(s.error, s.detail);
                at += s.consumed;
                produced += s.produced;
                if (s.done) break;
            }
            written.resize(produced);
            EXPECT_EQ(written, frame) << "after " << (after_error ? "an error" : "half a frame");
            written.resize(frame_bound(data.size(), options));
        }
    }
}

// A flush makes all input so far decodable from the output given out, by a decompressor on any
// thread count fed exactly that output; the frame stays valid, its short blocks are found by
// the seek index, and its bytes depend on where the flushes fall, not on the threads.
TEST(FrameStream, FlushMakesEverythingSoFarDecodable) {
    const bytes data = varied(5 * SMALL + 999, 14);
    const std::size_t cuts[] = {1, 700, SMALL - 1, SMALL, 2 * SMALL + 5, 4 * SMALL, data.size()};
    bytes first_frame;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        frame_options options = small_blocks(threads);
        frame_compressor compressor;
        ASSERT_TRUE(compressor.start(options).ok());
        frame_decompressor decompressor;
        ASSERT_TRUE(decompressor.start(threads).ok());
        bytes frame, room(frame_bound(data.size(), options)), decoded(data.size());
        std::size_t taken = 0, fed = 0, produced = 0;
        // Feeds the decompressor all frame bytes not yet fed and takes what it gives.
        const auto feed = [&] {
            for (int calls = 0; calls < 1000; ++calls) {
                const stream_result d = decompressor.decompress(
                    frame.data() + fed, frame.size() - fed, decoded.data() + produced,
                    decoded.size() - produced, false);
                ASSERT_TRUE(d.ok()) << frame_error_message(d.error, d.detail);
                fed += d.consumed;
                produced += d.produced;
                if (d.consumed == 0 && d.produced == 0) break;
            }
        };
        for (const std::size_t cut : cuts) {
            while (taken < cut) {
                const stream_result r = compressor.compress(data.data() + taken, cut - taken,
                                                            room.data(), 100, false);
                ASSERT_TRUE(r.ok());
                taken += r.consumed;
                frame.insert(frame.end(), room.begin(), room.begin() + static_cast<long>(r.produced));
            }
            for (stream_result r; !r.done;) {
                r = compressor.flush(room.data(), 1000);
                ASSERT_TRUE(r.ok());
                frame.insert(frame.end(), room.begin(), room.begin() + static_cast<long>(r.produced));
            }
            feed();
            ASSERT_EQ(produced, taken) << "after a flush at " << cut;
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + static_cast<long>(produced),
                                   data.begin()));
            // A second flush has nothing to add.
            const stream_result again = compressor.flush(room.data(), room.size());
            EXPECT_TRUE(again.done && again.produced == 0);
        }
        for (stream_result r; !r.done;) {
            r = compressor.compress(nullptr, 0, room.data(), room.size(), true);
            ASSERT_TRUE(r.ok());
            frame.insert(frame.end(), room.begin(), room.begin() + static_cast<long>(r.produced));
        }
        EXPECT_EQ(compressor.flush(room.data(), room.size()).error, frame_error::bad_argument);
        bytes out(data.size());
        const frame_result whole =
            decompress_frame(frame.data(), frame.size(), out.data(), out.size(), threads);
        ASSERT_TRUE(whole.ok()) << frame_error_message(whole.error, whole.detail);
        EXPECT_EQ(out, data);
        frame_index index;
        ASSERT_TRUE(index.read(frame.data(), frame.size()).ok());
        EXPECT_GT(index.summary().blocks, (data.size() + SMALL - 1) / SMALL);
        for (const std::size_t at : cuts) {
            const std::size_t from = at > 3 ? at - 3 : 0;
            const std::size_t length = std::min<std::size_t>(7, data.size() - from);
            ASSERT_TRUE(
                index.decompress_range(frame.data(), frame.size(), from, length, out.data(), 7).ok());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(length),
                                   data.begin() + static_cast<long>(from)));
        }
        if (first_frame.empty()) first_frame = frame;
        EXPECT_EQ(frame, first_frame) << "the bytes depend on the threads";
    }
}

// With single_frame, the decompressor stops at the end of the first frame (after the skippable
// frames before it and its seek index), says how much it took, and takes nothing after it; the
// one-shot call likewise. Starting again reads the next frame.
TEST(FrameStream, SingleFrameStopsAtTheFrameEnd) {
    const bytes a = varied(3 * SMALL + 17, 15), b = varied(500, 16);
    frame_options indexed = small_blocks(1);
    const bytes user{0x53, 0x4C, 0x50, 0xA2, 2, 0, 0, 0, 'h', 'i'};
    bytes stream = user;
    const bytes first = one_shot_compress(a, indexed), second = one_shot_compress(b, {});
    stream.insert(stream.end(), first.begin(), first.end());
    const std::size_t first_end = stream.size();
    stream.insert(stream.end(), second.begin(), second.end());
    const std::size_t second_end = stream.size();
    for (const char c : {'j', 'u', 'n', 'k'}) stream.push_back(static_cast<std::uint8_t>(c));
    decompress_options options;
    options.single_frame = true;
    for (const unsigned threads : {1u, 4u}) {
        options.threads = threads;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << piece);
            frame_decompressor decompressor;
            std::size_t at = 0;
            for (const auto& [content, end] : {std::pair{&a, first_end}, std::pair{&b, second_end}}) {
                ASSERT_TRUE(decompressor.start(options).ok());
                bytes out(content->size() + 10);
                std::size_t produced = 0;
                stream_result r;
                for (int calls = 0; calls < 100000 && !r.done; ++calls) {
                    const std::size_t n = std::min(piece, stream.size() - at);
                    r = decompressor.decompress(stream.data() + at, n, out.data() + produced,
                                                out.size() - produced, at + n == stream.size());
                    ASSERT_TRUE(r.ok()) << frame_error_message(r.error, r.detail);
                    at += r.consumed;
                    produced += r.produced;
                }
                ASSERT_TRUE(r.done);
                EXPECT_EQ(at, end);
                out.resize(produced);
                EXPECT_EQ(out, *content);
                // Done, it takes nothing more.
                const stream_result more = decompressor.decompress(
                    stream.data() + at, stream.size() - at, out.data(), 0, true);
                EXPECT_TRUE(more.ok() && more.done && more.consumed == 0);
            }
            ASSERT_TRUE(decompressor.start(options).ok());
            const stream_result junk =
                decompressor.decompress(stream.data() + at, stream.size() - at, nullptr, 0, true);
            EXPECT_EQ(junk.error, frame_error::not_a_frame);
        }
        bytes out(a.size());
        std::size_t consumed = 0;
        const frame_result r =
            decompress_frame(stream.data(), stream.size(), out.data(), out.size(), options, &consumed);
        ASSERT_TRUE(r.ok()) << frame_error_message(r.error, r.detail);
        EXPECT_EQ(r.size, a.size());
        EXPECT_EQ(consumed, first_end);
        EXPECT_EQ(out, a);
        EXPECT_EQ(decompress_frame(stream.data(), first_end - 1, out.data(), out.size(), options,
                                   &consumed)
                      .error,
                  frame_error::truncated);
    }
}

}  // namespace
}  // namespace slotpack::test
