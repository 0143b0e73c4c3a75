#include "workers.h"

#include <sched.h>

#include "batches.h"

namespace slotpack::frame_detail {

unsigned available_cpus() noexcept {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

unsigned thread_count(unsigned threads) noexcept {
    return threads == 0 ? available_cpus() : threads;
}

worker_pool::worker_pool(unsigned threads, std::size_t slots, std::size_t scratch_size,
                         work_function work, ordered_function ordered, void* owner)
    : threads_(threads == 0 ? 1 : threads),
      scratch_size_(scratch_size),
      work_(work),
      ordered_(ordered),
      owner_(owner),
      inline_scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(scratch_size)),
      states_(slots, state::idle),
      queue_(slots),
      order_(slots) {
    scratch_.reserve(threads_ - 1);
    workers_.reserve(threads_ - 1);
}

worker_pool::~worker_pool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& worker : workers_) worker.join();
}

// A worker that cannot be had (no memory for its scratch, no thread from the system) is not an
// error: the workers already there, or the owner's thread, do the work.
void worker_pool::start_worker() noexcept {
    try {
        scratch_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(scratch_size_));
        void* scratch = scratch_.back().get();
        workers_.emplace_back([this, scratch] { run_worker(scratch); });
    } catch (...) {
        spawn_failed_ = true;
    }
}

void worker_pool::submit(std::size_t slot) noexcept {
    std::unique_lock lock(mutex_);
    order_[handed_out_++ % order_.size()] = slot;
    states_[slot] = state::queued;
    if (threads_ > 1) {
        if (queued_ + 1 > idle_ && workers_.size() + 1 < threads_ && !spawn_failed_) start_worker();
        if (!workers_.empty()) {
            queue_[(queue_head_ + queued_++) % queue_.size()] = slot;
            lock.unlock();
            work_ready_.notify_one();
            return;
        }
    }
    lock.unlock();
    work_(owner_, slot, inline_scratch_.get());
    lock.lock();
    states_[slot] = state::worked;
    run_ordered(lock);
}

void worker_pool::run_ordered(std::unique_lock<std::mutex>& lock, std::size_t until) noexcept {
    if (ordering_) return;
    ordering_ = true;
    // The owner goes back to handing out work once its slot is done: the ordered parts of the
    // jobs after it fall to the workers as they finish theirs (or to the owner's next wait), and
    // the workers meanwhile have new jobs.
    while (ordered_done_ < handed_out_ && (until == NO_SLOT || states_[until] != state::done)) {
        const std::size_t slot = order_[ordered_done_ % order_.size()];
        if (states_[slot] != state::worked) break;
        if (ordered_ != nullptr) {
            lock.unlock();
            ordered_(owner_, slot);
            lock.lock();
        }
        states_[slot] = state::done;
        ++ordered_done_;
        job_done_.notify_all();
    }
    ordering_ = false;
}

bool worker_pool::ordered_due() const noexcept {
    return !ordering_ && ordered_done_ < handed_out_ &&
           states_[order_[ordered_done_ % order_.size()]] == state::worked;
}

bool worker_pool::done(std::size_t slot) noexcept {
    std::unique_lock lock(mutex_);
    // A job that is worked and next in order, with no thread at its ordered part, is done here.
    if (states_[slot] == state::worked && ordered_due()) run_ordered(lock, slot);
    return states_[slot] == state::done;
}

void worker_pool::wait(std::size_t slot) noexcept {
    std::unique_lock lock(mutex_);
    const std::size_t until = workers_.empty() ? NO_SLOT : slot;
    for (;;) {
        if (states_[slot] == state::done || states_[slot] == state::idle) return;
        if (ordered_due()) {
            run_ordered(lock, until);
        } else if (queued_ > 0) {
            run_queued(lock, inline_scratch_.get(), until);
        } else {
            job_done_.wait(lock);
        }
    }
}

void worker_pool::run_queued(std::unique_lock<std::mutex>& lock, void* scratch,
                             std::size_t until) noexcept {
    const std::size_t slot = queue_[queue_head_];
    queue_head_ = (queue_head_ + 1) % queue_.size();
    --queued_;
    lock.unlock();
    work_(owner_, slot, scratch);
    lock.lock();
    states_[slot] = state::worked;
    run_ordered(lock, until);
}

void worker_pool::run_worker(void* scratch) noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_ready_.wait(lock, [&] { return stopping_ || queued_ > 0; });
        --idle_;
        if (queued_ == 0) return;  // stopping, and nothing left to do
        run_queued(lock, scratch);
    }
}

}  // namespace slotpack::frame_detail
