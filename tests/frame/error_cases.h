// The table of frames damaged in every way that a reader tells apart, each with the error and
// block number that every reader must give for it.
#pragma once

#include <xxhash.h>

#include <vector>

#include "frame_helpers.h"

namespace slotpack::test {

// The header check of a frame header of `size` bytes, after a change to it.
inline void reseal_header(bytes& frame, std::size_t size) {
    frame[size - 1] = static_cast<std::uint8_t>(XXH32(frame.data() + 4, size - 5, 0) >> 8);
}

// Where each block starts, after a 16-byte header.
inline std::vector<std::size_t> block_starts(const bytes& frame, bool block_checks) {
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
    // The fault lies inside a block's payload or a check, which the readers of the structure
    // alone (the listing, the seek index) do not look into.
    bool in_payload = false;
};

inline std::vector<error_case> error_cases() {
    const bytes data = varied(3 * std::size_t{FRAME_MIN_BLOCK_SIZE} + 100, 3);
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
        cases.push_back({name, std::move(f), e, detail, message, false});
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
    cases.back().in_payload = true;  // a size that still fits the rules moves the next block
    f = checked;
    f[checked_starts[2] - 2] ^= 0x01;
    add("block_check", f, frame_error::block_checksum, 2,
        "block 2 is corrupt (block checksum mismatch)");
    cases.back().in_payload = true;
    f = frame;
    f[7] ^= 0x01;  // the stated content size
    reseal_header(f, 16);
    add("content_size", f, frame_error::content_size, 0, "content size mismatch");
    const std::size_t index_size = 8 + 8 * starts.size() + 13;
    f = frame;
    f[f.size() - index_size - 3] ^= 0x01;
    add("content_check", f, frame_error::content_checksum, 0, "content checksum mismatch");
    cases.back().in_payload = true;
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

}  // namespace slotpack::test
