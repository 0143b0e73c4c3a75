/*
 * Times a pass by doubling a batch until it is long enough, then collecting runs of whole batches
 * and sorting their seconds per pass. Runs disturbed by preemption are dropped while retries
 * remain. The callbacks bracket the calibration as well as each run, and a failed check ends the
 * measurement with both times left at 0.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <sys/resource.h>

namespace slotpack_bench {

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Involuntary context switches of this thread so far; 0 where the system does not say.
long preemptions() {
#if defined(RUSAGE_THREAD)
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) return usage.ru_nivcsw;
#endif
    return 0;
}

double run_batch(const std::function<void()>& pass, std::uint64_t count) {
    const auto start = clock_type::now();
    for (std::uint64_t i = 0; i < count; ++i) pass();
    return seconds_since(start);
}

}  // namespace

timing measure(const std::function<void()>& pass, const run_settings& settings,
               const std::function<void()>& before_run, const std::function<bool()>& after_run) {
    timing result;
    // With 0.2 seconds the target is 12.5 ms, so a pass of 1 ms ends at a batch of 16.
    const double batch_target = settings.min_seconds / 16;
    std::uint64_t batch = 1;
    before_run();
    while (run_batch(pass, batch) < batch_target) batch *= 2;
    result.ok = after_run();

    std::vector<double> per_pass;
    int retries_left = settings.runs;
    while (static_cast<int>(per_pass.size()) < settings.runs && result.ok) {
        before_run();
        std::uint64_t passes = 0;
        // Read before the clock starts, so the system call is not timed.
        const long switches = preemptions();
        const auto start = clock_type::now();
        double elapsed = 0;
        do {
            for (std::uint64_t i = 0; i < batch; ++i) pass();
            passes += batch;
            elapsed = seconds_since(start);
        } while (elapsed < settings.min_seconds);
        result.ok = after_run();
        // If the count is unavailable, both readings are 0 and no run is repeated.
        if (preemptions() != switches && retries_left > 0) {
            --retries_left;
            ++result.repeated;
            continue;
        }
        per_pass.push_back(elapsed / static_cast<double>(passes));
    }
    if (!result.ok || per_pass.empty()) return result;

    std::sort(per_pass.begin(), per_pass.end());
    const std::size_t n = per_pass.size();
    result.best = per_pass.front();
    // Five runs take index 2; four average indexes 1 and 2.
    result.median = n % 2 ? per_pass[n / 2] : (per_pass[n / 2 - 1] + per_pass[n / 2]) / 2;
    return result;
}

}  // namespace slotpack_bench
