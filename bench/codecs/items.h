// How many items a peer's block holds: the copies that a decoder must follow and the stretches
// of literals between them, read from the block itself. With slotpack's own counts, this says
// how much of a speed difference comes from the work each format gives its decoder, not from
// how fast each decoder does it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotpack_bench {

struct item_count {
    std::size_t copies = 0;             // matches (and runs): items that copy earlier output
    std::size_t literal_stretches = 0;  // nonempty stretches of literals between them
    std::size_t literal_bytes = 0;
    std::size_t copied_bytes = 0;  // with literal_bytes, the block's decompressed size
};

// An LZ4 block as LZ4_compress_default writes it. The counts stop where a block ends early, so
// that a count whose bytes do not add up to the data's size shows a block read wrongly.
item_count lz4_items(const std::uint8_t* block, std::size_t size);
// A Snappy raw block as snappy::RawCompress writes it.
item_count snappy_items(const std::uint8_t* block, std::size_t size);

}  // namespace slotpack_bench
