#include "thread_share.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace slotpack_python {
namespace {

// The worker threads held by the calls and objects alive in this process.
std::atomic<unsigned> held{0};

unsigned process_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// OMP_NUM_THREADS as its first (outermost) number, or 0 when unset or not a count.
unsigned omp_threads() {
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || (*end != '\0' && *end != ',') || n == 0 || n > 4096) return 0;
    return static_cast<unsigned>(n);
}

}  // namespace

thread_share::thread_share(unsigned threads) : count_(threads) {
    if (count_ == 0) {
        unsigned budget = process_cpus();
        if (const unsigned omp = omp_threads(); omp != 0) budget = std::min(budget, omp);
        const unsigned taken = held.load();
        count_ = taken >= budget ? 1 : budget - taken;
    }
    held += count_;
}

thread_share::~thread_share() { held -= count_; }

}  // namespace slotpack_python
