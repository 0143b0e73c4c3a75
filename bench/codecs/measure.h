// Repeated timed runs of one pass over the data, with the best and the median per pass.
#pragma once

#include <functional>

namespace slotpack_bench {

struct run_settings {
    int runs = 5;              // timed runs per measurement
    double min_seconds = 0.2;  // each run repeats the pass for at least this long
};

struct timing {
    double best = 0;    // seconds per pass, fastest run
    double median = 0;  // seconds per pass, median run
    bool ok = true;     // every run passed its check
    int repeated = 0;   // runs taken again because the thread was preempted
};

// Times `pass`, first finding how many passes make a batch of about a sixteenth of a run (so
// that reading the clock costs nothing measurable), then `settings.runs` runs of whole batches
// lasting at least `settings.min_seconds`. Around each run, untimed, `before_run` prepares and
// `after_run` checks the results; a failed check fails the timing. A run during which the
// thread was switched out involuntarily measured someone else's work too: it is taken again,
// up to as many extra times as there are runs, and the last attempt counts regardless.
timing measure(const std::function<void()>& pass, const run_settings& settings,
               const std::function<void()>& before_run, const std::function<bool()>& after_run);

}  // namespace slotpack_bench
