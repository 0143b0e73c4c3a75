// Measures every codec on one input at one block size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"
#include "measure.h"
#include "placement.h"
#include "report.h"

namespace slotpack_bench {

struct input {
    std::string name;
    std::vector<std::uint8_t> data;
};

// Cuts `in` into independent blocks of `block_size` bytes (0: one block), compresses and
// decompresses them with each codec, checks that every decoded output equals the input, and
// returns one result per codec in the order of `codecs`.
std::vector<result> run_input(const input& in, std::size_t block_size, const codec_list& codecs,
                              const placement& where, const run_settings& settings);

}  // namespace slotpack_bench
