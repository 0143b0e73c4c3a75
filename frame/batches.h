// What the compressor and the decompressor share: growing byte buffers, the number of batches
// in flight and the size of a batch.
//
// Blocks go to the workers in batches of about BATCH_BYTES, so that small blocks cost one hand-
// over per batch, not one per block. At most `in_flight` batches exist at once, enough to keep
// every worker busy while the owner fills and empties batches, and at most about MEMORY_BUDGET
// bytes of buffers whatever the stream's length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace slotpack::frame_detail {

inline constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t MEMORY_BUDGET = std::size_t{1} << 30;

// A byte buffer that grows on demand and keeps nothing when it grows: it is always filled
// before it is read. Throws std::bad_alloc.
struct byte_buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;

    std::uint8_t* reserve(std::size_t size) {
        if (size > capacity) {
            data.reset();
            capacity = 0;
            data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            capacity = size;
        }
        return data.get();
    }
};

// The batches in flight for `threads` workers when one batch holds up to `batch_memory` bytes
// of buffers: four per worker and two more, within the budget, never fewer than 2. The owner
// gives the batches out in order, so a worker that the system sets aside in the middle of a
// batch holds up the oldest one; the batches after it keep the other workers busy meanwhile.
// (Two per worker was measurably slower on a shared machine, one per worker more so.)
inline std::size_t batches_in_flight(unsigned threads, std::size_t batch_memory) {
    if (threads <= 1) return 2;
    const std::size_t by_memory = MEMORY_BUDGET / std::max<std::size_t>(batch_memory, 1);
    return std::max<std::size_t>(2, std::min<std::size_t>(4 * std::size_t{threads} + 2, by_memory));
}

// The threads that `threads` of the options stands for.
unsigned thread_count(unsigned threads) noexcept;

}  // namespace slotpack::frame_detail
