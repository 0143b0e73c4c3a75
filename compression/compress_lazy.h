// The level writers: passes that may pass over a match for a longer one a position or two on.
#pragma once

#include <cstdint>

#include "format.h"

namespace slotpack {

// How a level writer chooses. A match found at a position is weighed against the matches at
// the next `ahead` positions (0 to 2) while it is shorter than `defer_below`; a longer one is
// written at once. No match shorter than `min_length` (3, or 4 for fast decode) is written.
struct lazy_plan {
    int ahead;
    std::uint32_t defer_below;
    std::uint32_t min_length;
    int trim;
};

// The plan of `level` (2 to 9, or 1 with fast_decode: level 1 alone is the greedy writer).
lazy_plan level_plan(int level, bool fast_decode) noexcept;

// Writes the payload for the `size` bytes at `source` to `destination` by `plan` and returns its
// size (9 or more), or 0 when the data turns out not to compress, as compress_core does, with the
// same bound: the destination needs size + 234 bytes, and at least 9. `match_table` must be all
// zero.
std::uint32_t compress_lazy(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t size, std::uint8_t* match_table,
                            const lazy_plan& plan) noexcept;

}  // namespace slotpack
