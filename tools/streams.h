// The tool's work on streams, through the frame library: compression, decompression (or
// testing), listing and byte ranges.
#pragma once

#include <slotpack/frame.h>

#include <cstdint>

#include "files.h"
#include "progress.h"

namespace slotpack::tool {

struct compress_settings {
    unsigned threads = 1;
    std::uint32_t block_size = FRAME_DEFAULT_BLOCK_SIZE;
    bool content_checksum = true;
    bool block_checksum = false;
    bool seek_index = true;
    int level = 1;
    bool fast_decode = false;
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

// The listing of `in`: from its seek indexes when it is a file that has them, else by walking
// the frame and block headers and passing over the payloads.
frame_summary list_stream(input_file& in);

struct byte_range {
    std::uint64_t offset = 0, length = 0;
};

// Writes bytes [offset, offset + length) of the content of `in`: through the seek index when
// there is one, else, after a note unless `quiet`, by decoding from the start.
stream_totals decompress_range(input_file& in, output_file& out, const byte_range& range,
                               unsigned threads, bool quiet, const std::string& name);

}  // namespace slotpack::tool
