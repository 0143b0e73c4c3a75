// The worker pipeline: one producer fills jobs in order, workers process them in any order, and a
// writer hands them to the sink in the producer's order.
//
// The jobs are a fixed ring, so at most `in_flight` blocks exist at once whatever the length of
// the stream. With one thread everything runs on the caller's thread, one job at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "frame.h"

namespace slotpack::tool {

struct job {
    enum class kind { block, frame_start, frame_end };
    kind what = kind::block;
    std::uint64_t block_number = 0;  // from 1 within its frame
    byte_buffer input;
    std::size_t input_size = 0;
    byte_buffer output;
    std::size_t output_size = 0;
    std::uint32_t block_check = 0;    // a block's stored XXH32
    std::uint64_t content_check = 0;  // frame_end: the stored XXH64
    frame_header header;
    std::string error;  // set by the worker; reported when the job's turn comes
};

class ordered_pipeline {
public:
    using work_function = std::function<void(job&, void* scratch)>;
    using sink_function = std::function<void(job&)>;

    // Up to `threads` workers (1: none, all on the caller's thread); each has a scratch area of
    // `scratch_size` bytes. Only block jobs are worked on; the others go straight to the sink.
    ordered_pipeline(unsigned threads, std::size_t in_flight, std::size_t scratch_size,
                     work_function work, sink_function sink);
    ~ordered_pipeline();
    ordered_pipeline(const ordered_pipeline&) = delete;
    ordered_pipeline& operator=(const ordered_pipeline&) = delete;

    // The next job to fill, reset to a block job; null once the sink has failed.
    job* next();
    void submit(job* filled);
    // Records the producer's failure; it counts after every job submitted so far.
    void fail(std::exception_ptr error);
    // Waits until every submitted job has reached the sink, then throws the first failure:
    // a job's error or the sink's, else the producer's.
    void finish();

private:
    enum class state { free, filling, queued, done };

    void run_worker();
    void run_writer();
    void sink_one(job& j);
    void stop();

    std::vector<job> jobs_;
    std::vector<state> states_;
    std::vector<std::uint64_t> queue_;  // job numbers waiting for a worker, oldest first
    std::size_t queue_head_ = 0;
    std::uint64_t filled_ = 0, submitted_ = 0;
    bool closed_ = false, failed_ = false, stopping_ = false;
    std::exception_ptr error_, producer_error_;

    work_function work_;
    sink_function sink_;
    std::size_t scratch_size_;
    unsigned threads_;
    std::size_t idle_ = 0;  // workers waiting for a job
    byte_buffer inline_scratch_;

    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_, slot_free_;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

}  // namespace slotpack::tool
