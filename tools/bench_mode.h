// The -b mode: compression and decompression speed and ratio of files held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace slotpack::tool {

// Prints one table for the files; returns false if any could not be read or failed to round-trip.
bool run_benchmark(const std::vector<std::string>& files, std::uint32_t block_size,
                   unsigned all_threads);

}  // namespace slotpack::tool
