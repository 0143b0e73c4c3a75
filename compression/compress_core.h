// The compressor: one greedy pass from data to a compressed payload.
#pragma once

#include <cstdint>

#include "format.h"

namespace slotpack {

// match_table: 4096 slots of 8 bytes, two 32-bit little-endian words: the word read at the
// entered position and the position itself (0 marks an empty slot: positions 0 to 3 are never
// entered). The table lives in caller-owned bytes and is only ever read and written through
// byte loads and stores.
inline constexpr std::uint32_t MATCH_TABLE_WORDS = 2 * SLOT_COUNT;

// Writes the payload for the `size` bytes at `source` to `destination` and returns its size
// (9 or more), or 0 when the data turns out not to compress. `match_table` must be all zero.
// The destination needs size + 234 bytes, and at least 9.
std::uint32_t compress_core(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t size, std::uint8_t* match_table) noexcept;

}  // namespace slotpack
