// Any bytes through the one-shot decoder and through the streaming decoder with the input cut
// and the output room given as the fuzzer's first bytes choose: both must give the same error
// (code and block number) or the same content, and never more than the room.
//
// Input: one byte for the input pieces, one for the output rooms, one for the threads, then the
// stream.
#include <slotpack/frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"

namespace {

constexpr std::size_t CAPACITY = std::size_t{1} << 22;

// The piece sizes that a selector byte stands for: 1 to 64, or multiples of 4099.
std::size_t piece(std::uint8_t selector) {
    return selector < 64 ? selector + 1u : (selector - 63u) * 4099u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > (std::size_t{1} << 20)) return 0;
    const std::size_t in_piece = piece(data[0]), out_piece = piece(data[1]);
    const unsigned threads = 1 + data[2] % 3;
    const std::uint8_t* stream = data + 3;
    const std::size_t stream_size = size - 3;

    static std::vector<std::uint8_t> one_shot(CAPACITY), streamed(CAPACITY);
    const slotpack::frame_result whole =
        slotpack::decompress_frame(stream, stream_size, one_shot.data(), CAPACITY, threads);

    slotpack::frame_decompressor decompressor;
    FUZZ_CHECK(decompressor.start(threads).ok());
    std::size_t at = 0, produced = 0, idle = 0;
    slotpack::stream_result r;
    for (;;) {
        const std::size_t in = std::min(in_piece, stream_size - at);
        const std::size_t room = std::min(out_piece, CAPACITY - produced);
        const bool end = at + in == stream_size;
        r = decompressor.decompress(stream + at, in, streamed.data() + produced, room, end);
        FUZZ_CHECK(r.consumed <= in && r.produced <= room);
        at += r.consumed;
        produced += r.produced;
        if (!r.ok() || (end && r.consumed == in && r.done)) break;
        idle = r.consumed == 0 && r.produced == 0 ? idle + 1 : 0;
        if (idle > 2) break;  // no room left: the destination is too small
    }
    if (!r.ok()) {
        FUZZ_CHECK(whole.error == r.error);
        FUZZ_CHECK(whole.detail == r.detail);
    } else if (r.done && at == stream_size) {
        FUZZ_CHECK(whole.ok());
        FUZZ_CHECK(whole.size == produced);
        FUZZ_CHECK(std::memcmp(one_shot.data(), streamed.data(), produced) == 0);
    } else {
        FUZZ_CHECK(produced == CAPACITY);
        FUZZ_CHECK(whole.error == slotpack::frame_error::destination_too_small);
    }
    return 0;
}
