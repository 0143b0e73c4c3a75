// What the compressor and the decompressor share: growing byte buffers, the ring of batches and
// the number of them in flight, the size of a batch, and the guard against a failed allocation.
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
#include <new>
#include <vector>

#include "workers.h"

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

// The batches of a compressor or decompressor, a ring: batch n is batches[n % size]. All of it
// belongs to the owner's thread; a worker touches only the batch of a job it was handed, from
// the submit that hands it out to the moment the pool says the job is done.
template <typename Batch>
struct batch_ring {
    std::vector<Batch> batches;
    std::uint64_t submitted = 0, drained = 0;  // batches handed out, and given out after that
    std::size_t in_flight = 2;                 // how many may be handed out and not given out

    Batch& batch(std::uint64_t n) { return batches[n % batches.size()]; }
    std::size_t slot(std::uint64_t n) const { return n % batches.size(); }

    // Makes `pool` and the ring for `threads` threads and `slots` batches, keeping both when
    // they have that shape already; the jobs in flight are finished first. Throws
    // std::bad_alloc.
    void prepare(std::unique_ptr<worker_pool>& pool, unsigned threads, std::size_t slots,
                 std::size_t scratch_size, worker_pool::work_function work,
                 worker_pool::ordered_function ordered, void* owner) {
        if (pool) wait_all(*pool);
        if (!pool || pool->threads() != threads || batches.size() != slots) {
            pool.reset();
            batches.clear();
            batches.resize(slots);
            pool = std::make_unique<worker_pool>(threads, slots, scratch_size, work, ordered,
                                                 owner);
        }
        submitted = drained = 0;
    }
    void wait_all(worker_pool& pool) noexcept {
        for (std::uint64_t n = drained; n < submitted; ++n) pool.wait(slot(n));
    }
};

// Runs `body` and says whether an allocation in it failed: the objects' entry points turn that
// into frame_error::out_of_memory, as nothing may throw across them.
template <typename Body>
bool out_of_memory_in(Body&& body) noexcept {
    try {
        body();
        return false;
    } catch (const std::bad_alloc&) {
        return true;
    }
}

}  // namespace slotpack::frame_detail
