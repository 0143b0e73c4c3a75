// Any bytes through the readers of the frame structure against the streaming decompressor: the
// listing walk, the content size query, the seek index and ranges read through it. Whatever
// the decompressor accepts, the listing accepts with the same sizes; whatever the listing
// refuses, the decompressor refuses; a range read through the index gives exactly the bytes
// that decoding the whole input gives there, or an error; and only a content checksum, which
// covers whole frames, may be wrong where the index reads sound.
//
// Input: the file itself.
#include <slotpack/frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"

namespace {

constexpr std::size_t CAPACITY = std::size_t{1} << 22;

struct memory {
    const std::uint8_t* data;
    std::size_t size;
};

std::int64_t read_memory(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
    const auto& file = *static_cast<const memory*>(context);
    if (offset >= file.size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - offset));
    std::memcpy(buffer, file.data + offset, n);
    return static_cast<std::int64_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t{1} << 20)) return 0;
    // The decompressor's verdict, and all the content it gave before a fault.
    static std::vector<std::uint8_t> decoded(CAPACITY), ranged(CAPACITY);
    slotpack::frame_decompressor decompressor;
    FUZZ_CHECK(decompressor.start(1).ok());
    const slotpack::stream_result whole =
        decompressor.decompress(data, size, decoded.data(), CAPACITY, true);
    const bool fits = whole.ok() ? whole.done : whole.error != slotpack::frame_error::none;
    if (!fits) return 0;  // more content than the room: nothing to compare against

    memory file{data, size};
    slotpack::frame_summary listed;
    const slotpack::frame_result list = slotpack::list_frames(&read_memory, &file, listed);
    if (whole.ok()) {
        FUZZ_CHECK(list.ok());
        FUZZ_CHECK(listed.original == whole.produced);
        FUZZ_CHECK(listed.compressed == size);
    }
    if (!list.ok()) FUZZ_CHECK(!whole.ok());

    const slotpack::frame_result stated = slotpack::frame_content_size(data, size);
    if (whole.ok() && stated.ok() && listed.frames == 1) FUZZ_CHECK(stated.size == whole.produced);

    slotpack::frame_index index;
    const slotpack::frame_result read = index.read(data, size);
    if (!read.ok()) {
        if (whole.ok()) FUZZ_CHECK(read.error == slotpack::frame_error::no_index);
        return 0;
    }
    const std::uint64_t content = index.summary().original;
    if (content > CAPACITY) return 0;
    const slotpack::frame_result all =
        index.decompress_range(data, size, 0, content, ranged.data(), CAPACITY);
    if (whole.ok()) {
        FUZZ_CHECK(all.ok());
        FUZZ_CHECK(content == whole.produced);
    }
    if (all.ok()) {
        // Sound through the index: the decompressor gave the same bytes, and its only fault can
        // be the content checksum, after all the content.
        FUZZ_CHECK(whole.ok() || whole.error == slotpack::frame_error::content_checksum);
        FUZZ_CHECK(whole.produced == content);
        FUZZ_CHECK(std::memcmp(decoded.data(), ranged.data(), content) == 0);
    }
    // Smaller ranges, read in order and out of it, give the same bytes where they succeed.
    const std::uint64_t some = std::uint64_t{content > 0};
    const std::uint64_t points[][2] = {{content / 3, content / 3}, {content / 2, some},
                                       {0, std::min<std::uint64_t>(content, 70000)},
                                       {content - some, some}};
    static std::vector<std::uint8_t> piece(CAPACITY);
    for (const auto& p : points) {
        const slotpack::frame_result r =
            index.decompress_range(data, size, p[0], p[1], piece.data(), CAPACITY);
        if (!r.ok()) {
            FUZZ_CHECK(!all.ok());
            continue;
        }
        FUZZ_CHECK(r.size == p[1]);
        if (all.ok()) FUZZ_CHECK(std::memcmp(piece.data(), ranged.data() + p[0], p[1]) == 0);
    }
    return 0;
}
