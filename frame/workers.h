// Worker threads that live as long as their owner and run the owner's jobs, numbered by slot,
// in any order, while the owner hands them out and collects them in its own order. A job may
// have a second, ordered part: it runs for the jobs in the order they were handed out, one at a
// time, by whichever worker is free (the content checksum, which must see the data in order,
// so that it costs the owner's thread nothing).
//
// The owner's thread counts as one of the threads: with N threads there are at most N - 1
// workers, and the owner runs queued jobs itself while it waits for one, so that N threads keep
// N CPUs busy, not N + 1. Workers start as the work calls for them, so that a small input costs
// no idle threads; once started they stay until the pool goes. Where no worker can be started
// (one thread, or the system refuses a thread), a job runs on the owner's thread when handed
// out. A job must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace slotpack::frame_detail {

class worker_pool {
public:
    using work_function = void (*)(void* owner, std::size_t slot, void* scratch) noexcept;

    using ordered_function = void (*)(void* owner, std::size_t slot) noexcept;

    // `slots` jobs may be out at once; each worker has a scratch area of `scratch_size` bytes.
    // `ordered` may be null. Throws std::bad_alloc.
    worker_pool(unsigned threads, std::size_t slots, std::size_t scratch_size, work_function work,
                ordered_function ordered, void* owner);
    // Waits for the jobs in progress, then stops the workers.
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    unsigned threads() const { return threads_; }
    // Hands out the job of `slot`; it is done before this returns when no worker runs it.
    // A job is done once both its parts have run.
    void submit(std::size_t slot) noexcept;
    // Whether the job of `slot` is done; runs its ordered part when that is all it waits for.
    bool done(std::size_t slot) noexcept;
    // Runs queued jobs, and ordered parts that no worker is at, on the owner's thread until the
    // job of `slot` is done.
    void wait(std::size_t slot) noexcept;

private:
    enum class state : std::uint8_t { idle, queued, worked, done };
    void run_worker(void* scratch) noexcept;
    // Runs the ordered parts that are due, unless another thread is at it already; on the
    // owner's thread, while workers are there to take the rest, only as far as `until`, the slot
    // it waits for (none: no limit).
    static constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);
    void run_ordered(std::unique_lock<std::mutex>& lock, std::size_t until = NO_SLOT) noexcept;
    // Whether the next ordered part may run: its job is worked and no thread is at the parts.
    bool ordered_due() const noexcept;
    void start_worker() noexcept;
    // Takes the oldest queued job, runs it and notes it worked; the lock is held around.
    // `until` as in run_ordered.
    void run_queued(std::unique_lock<std::mutex>& lock, void* scratch,
                    std::size_t until = NO_SLOT) noexcept;

    unsigned threads_;
    std::size_t scratch_size_;
    work_function work_;
    ordered_function ordered_;
    void* owner_;
    std::unique_ptr<std::uint8_t[]> inline_scratch_;
    std::vector<std::unique_ptr<std::uint8_t[]>> scratch_;

    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_;
    std::vector<state> states_;
    // Slots waiting for a worker, oldest first: a ring, as a slot waits at most once at a time.
    std::vector<std::size_t> queue_;
    std::size_t queue_head_ = 0, queued_ = 0;
    std::size_t idle_ = 0;  // workers waiting for a job
    // The slots in the order they were handed out (a ring), and how far the ordered parts are.
    std::vector<std::size_t> order_;
    std::uint64_t handed_out_ = 0, ordered_done_ = 0;
    bool ordering_ = false;
    bool stopping_ = false;
    bool spawn_failed_ = false;
    std::vector<std::thread> workers_;
};

// The number of CPUs this process may run on (at least 1): what 0 threads stands for.
unsigned available_cpus() noexcept;

}  // namespace slotpack::frame_detail
