// Any data through the one-shot and the streaming compressor, with options, cuttings and threads
// that the fuzzer's first bytes choose: both must write the same frame, which must decode to
// the data, and whose seek index must give back any range of it.
//
// Input: an options byte, a cutting byte, then the data.
#include <slotpack/frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (std::size_t{1} << 20)) return 0;
    const std::uint8_t choice = data[0], cut = data[1];
    const std::uint8_t* content = data + 2;
    const std::size_t content_size = size - 2;

    slotpack::frame_options options;
    options.block_size = slotpack::FRAME_MIN_BLOCK_SIZE << (choice & 1);
    options.content_checksum = (choice & 2) != 0;
    options.block_checksums = (choice & 4) != 0;
    options.seek_index = (choice & 8) != 0;
    options.threads = 1 + (choice >> 4) % 3;
    const std::uint64_t bound = slotpack::frame_bound(content_size, options);
    FUZZ_CHECK(bound > content_size);
    std::vector<std::uint8_t> frame(bound), streamed(bound), back(content_size + 1);
    const slotpack::frame_result packed =
        slotpack::compress_frame(content, content_size, frame.data(), frame.size(), options);
    FUZZ_CHECK(packed.ok() && packed.size <= bound);

    // Streaming, the content size stated as the one-shot call states it.
    options.content_size_known = true;
    options.content_size = content_size;
    slotpack::frame_compressor compressor;
    FUZZ_CHECK(compressor.start(options).ok());
    const std::size_t in_piece = 1 + cut * 97u, out_piece = 1 + (cut ^ 0x5A) * 61u;
    std::size_t at = 0, produced = 0;
    for (int calls = 0;; ++calls) {
        const std::size_t in = std::min(in_piece, content_size - at);
        const std::size_t room = std::min<std::size_t>(out_piece, bound - produced);
        const slotpack::stream_result r = compressor.compress(
            content + at, in, streamed.data() + produced, room, at + in == content_size);
        FUZZ_CHECK(r.ok() && r.consumed <= in && r.produced <= room);
        at += r.consumed;
        produced += r.produced;
        if (r.done) break;
        FUZZ_CHECK(calls < 10000000);
    }
    FUZZ_CHECK(produced == packed.size);
    FUZZ_CHECK(std::memcmp(frame.data(), streamed.data(), produced) == 0);

    const slotpack::frame_result unpacked = slotpack::decompress_frame(
        frame.data(), packed.size, back.data(), back.size(), options.threads);
    FUZZ_CHECK(unpacked.ok() && unpacked.size == content_size);
    FUZZ_CHECK(std::memcmp(back.data(), content, content_size) == 0);

    if (options.seek_index) {
        slotpack::frame_index index;
        FUZZ_CHECK(index.read(frame.data(), packed.size).ok());
        FUZZ_CHECK(index.summary().original == content_size);
        const std::uint64_t from = content_size == 0 ? 0 : (cut * 7919u) % content_size;
        const std::uint64_t length = std::min<std::uint64_t>(content_size - from, 1 + cut * 4099u);
        const slotpack::frame_result range = index.decompress_range(
            frame.data(), packed.size, from, length, back.data(), back.size());
        FUZZ_CHECK(range.ok() && range.size == length);
        FUZZ_CHECK(std::memcmp(back.data(), content + from, length) == 0);
    }
    return 0;
}
