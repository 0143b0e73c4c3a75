// The -b mode: compression and decompression speed and ratio of files held in memory.
#pragma once

#include <slotpack/frame.h>

#include <string>
#include <vector>

namespace slotpack::tool {

// Prints one table for the files, written with `options` (its block size, level and fast
// decode; the threads are one and `all_threads`); returns false if any could not be read or
// failed to round-trip.
bool run_benchmark(const std::vector<std::string>& files, const frame_options& options,
                   unsigned all_threads);

}  // namespace slotpack::tool
