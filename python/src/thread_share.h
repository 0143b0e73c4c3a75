// The worker threads of one call or one object, out of the process's share of the machine.
#pragma once

namespace slotpack_python {

// What threads=0 stands for: the CPUs this process may run on, or fewer where OMP_NUM_THREADS
// says so (Dask's nanny sets it to 1 for every worker process it starts, joblib's workers and
// batch schedulers to the process's share), less the threads that other calls and objects of
// this process hold at the moment, and at least 1. Any other count is taken as given, and
// holds that many. A share is held as long as this object lives.
class thread_share {
public:
    explicit thread_share(unsigned threads);
    ~thread_share();
    thread_share(const thread_share&) = delete;
    thread_share& operator=(const thread_share&) = delete;

    unsigned count() const { return count_; }

private:
    unsigned count_;
};

}  // namespace slotpack_python
