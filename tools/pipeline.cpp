/*
 * Runs jobs on worker threads and hands the results to a sink in the order of submission. The
 * producer alternates next and submit, then calls finish. Jobs live in a ring of slots that go
 * from free through filling and done back to free, with blocks queued for a worker in between.
 * Workers may complete blocks in any order; one writer thread waits for each number in turn. With
 * one thread or none, submit does the work and the writing itself.
 */
#include "pipeline.h"

namespace slotpack::tool {

ordered_pipeline::ordered_pipeline(unsigned threads, std::size_t in_flight,
                                   std::size_t scratch_size, work_function work, sink_function sink)
    : jobs_(threads <= 1 ? 1 : std::max<std::size_t>(in_flight, 2)),
      states_(jobs_.size(), state::free),
      work_(std::move(work)),
      sink_(std::move(sink)),
      scratch_size_(scratch_size),
      threads_(threads) {
    if (threads <= 1) {
        inline_scratch_.reserve(scratch_size_);
        return;
    }
    writer_ = std::thread([this] { run_writer(); });
}

// Without finish() the stream has failed: nothing more reaches the sink.
ordered_pipeline::~ordered_pipeline() {
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        stopping_ = true;
    }
    stop();
}

// Blocks while the ring is full, which bounds the jobs in flight. Null means that the stream has
// failed; finish then throws the error.
job* ordered_pipeline::next() {
    std::unique_lock lock(mutex_);
    const std::size_t slot = filled_ % jobs_.size();
    slot_free_.wait(lock, [&] { return failed_ || states_[slot] == state::free; });
    if (failed_) return nullptr;
    states_[slot] = state::filling;
    ++filled_;
    job& j = jobs_[slot];
    j.what = job::kind::block;
    j.error.clear();
    return &j;
}

void ordered_pipeline::sink_one(job& j) {
    if (!j.error.empty()) throw tool_error(j.error);
    sink_(j);
}

void ordered_pipeline::submit(job* filled) {
    const auto slot = static_cast<std::size_t>(filled - jobs_.data());
    if (threads_ <= 1) {
        try {
            if (filled->what == job::kind::block) work_(*filled, inline_scratch_.data.get());
            sink_one(*filled);
        } catch (...) {
            failed_ = true;
            error_ = std::current_exception();
        }
        states_[slot] = state::free;
        ++submitted_;
        return;
    }
    std::lock_guard lock(mutex_);
    if (filled->what == job::kind::block) {
        states_[slot] = state::queued;
        // The number leads back to the slot through % jobs_.size(), so jobs have to be submitted
        // in the order in which next gave them.
        queue_.push_back(submitted_);
        // Workers start as the work calls for them, so a small input costs no idle threads.
        if (queue_.size() - queue_head_ > idle_ && workers_.size() < threads_)
            workers_.emplace_back([this] { run_worker(); });
        work_ready_.notify_one();
    } else {
        states_[slot] = state::done;
    }
    ++submitted_;
    job_done_.notify_all();
}

void ordered_pipeline::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // Keeps the first error and leaves failed_ alone, so jobs already submitted are still written
    // before finish throws it.
    if (!producer_error_) producer_error_ = error;
}

void ordered_pipeline::run_worker() {
    byte_buffer scratch;
    scratch.reserve(scratch_size_);
    for (;;) {
        std::uint64_t number;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            work_ready_.wait(lock, [&] { return stopping_ || queue_head_ < queue_.size(); });
            --idle_;
            if (queue_head_ == queue_.size()) return;
            number = queue_[queue_head_++];
            if (queue_head_ == queue_.size()) {
                queue_.clear();
                queue_head_ = 0;
            }
        }
        const std::size_t slot = number % jobs_.size();
        // Runs without the lock. A failure has to be put in the job's error text: an exception
        // leaving this thread would end the process.
        work_(jobs_[slot], scratch.data.get());
        std::lock_guard lock(mutex_);
        states_[slot] = state::done;
        job_done_.notify_all();
    }
}

void ordered_pipeline::run_writer() {
    for (std::uint64_t number = 0;; ++number) {
        const std::size_t slot = number % jobs_.size();
        {
            std::unique_lock lock(mutex_);
            job_done_.wait(lock, [&] {
                return (number < submitted_ && states_[slot] == state::done) ||
                       (closed_ && number == submitted_) || stopping_;
            });
            if (stopping_ || number == submitted_) return;
        }
        try {
            sink_one(jobs_[slot]);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            error_ = std::current_exception();
            slot_free_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        states_[slot] = state::free;
        slot_free_.notify_all();
    }
}

void ordered_pipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        // Closing first lets the writer drain the submitted jobs; setting stopping_ at once would
        // make it leave with some unwritten. The lock is released before joining, since the
        // threads need it to end.
        closed_ = true;
        job_done_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        work_ready_.notify_all();
        job_done_.notify_all();
    }
    for (auto& worker : workers_) worker.join();
    workers_.clear();
}

void ordered_pipeline::finish() {
    stop();
    // The threads are joined by now, so no lock is needed; a sink failure takes precedence over
    // the producer's.
    if (error_) std::rethrow_exception(error_);
    if (producer_error_) std::rethrow_exception(producer_error_);
}

}  // namespace slotpack::tool
