// Streams in and out of frames: compression, decompression (or testing) and listing.
#pragma once

#include <cstdint>

#include "files.h"
#include "frame.h"
#include "progress.h"

namespace slotpack::tool {

struct compress_settings {
    unsigned threads = 1;
    std::uint32_t block_size = DEFAULT_BLOCK_SIZE;
    bool content_checksum = true;
    bool block_checksum = false;
};

struct stream_totals {
    std::uint64_t read = 0;     // bytes taken from the input
    std::uint64_t written = 0;  // bytes given to the output
};

// Writes one frame holding all of `in`. The bytes written depend on the data and the settings
// only, never on the number of threads.
stream_totals compress_stream(input_file& in, output_file& out, const compress_settings& settings,
                              progress_line& progress);

// Decodes every frame of `in` (concatenated frames give their concatenated contents) and
// verifies every check; throws tool_error on the first fault, in stream order.
stream_totals decompress_stream(input_file& in, output_file& out, unsigned threads,
                                progress_line& progress);

struct frame_facts {
    std::uint64_t frames = 0;
    std::uint64_t compressed = 0;
    std::uint64_t original = 0;    // from the block headers
    std::uint32_t block_size = 0;  // of the first frame
    bool content_checksum = false, block_checksum = false, content_size = false;  // all frames
};

// Walks the frames of `in` through their block headers without decoding the blocks.
frame_facts list_stream(input_file& in);

// How many blocks may be in flight for this many threads and this block size: enough to keep
// every worker busy while the reader and the writer wait, and at most about 1 GiB of buffers.
std::size_t blocks_in_flight(unsigned threads, std::uint32_t block_size);

}  // namespace slotpack::tool
