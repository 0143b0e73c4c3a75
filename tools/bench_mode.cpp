// Speeds in memory through the frame library's one-shot calls, on one thread and on all of them:
// the ceiling of what the tool can do when files are not the limit.
#include "bench_mode.h"

#include <slotpack/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <new>

#include "files.h"

namespace slotpack::tool {
namespace {

using clock_type = std::chrono::steady_clock;

// Each run is repeated until this much time has passed, and the fastest counts.
constexpr auto MEASURE_TIME = std::chrono::milliseconds(600);

// Returns the shortest run in seconds, or -1 as soon as one run fails. The fastest run counts
// because other work on the machine can only add time. The clock is checked after a run, so even a
// run longer than MEASURE_TIME is measured once.
double best_seconds(const std::function<bool()>& run) {
    double best = 1e30;
    const auto until = clock_type::now() + MEASURE_TIME;
    do {
        const auto start = clock_type::now();
        if (!run()) return -1;
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    } while (clock_type::now() < until);
    return best;
}

void report(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "slotpack: %s: %s\n", name.c_str(), message.c_str());
}

// Takes `options` by value because each round sets its own thread count. Only tool_error is caught
// here; a failed allocation passes up to run_benchmark.
bool bench_file(const std::string& name, frame_options options, unsigned all_threads) {
    std::vector<std::uint8_t> data;
    try {
        input_file in(name);
        byte_buffer chunk;
        chunk.reserve(1 << 20);
        while (const std::size_t got = in.read(chunk.data.get(), 1 << 20))
            data.insert(data.end(), chunk.data.get(), chunk.data.get() + got);
    } catch (const tool_error& e) {
        report(name, e.what());
        return false;
    }

    const std::uint32_t block_size = options.block_size;
    // Both vectors are filled with zeros here, so the timed runs don't pay for touching fresh
    // memory.
    std::vector<std::uint8_t> packed(frame_bound(data.size(), options)), unpacked(data.size());
    // Rounds up: 10,000,000 bytes in blocks of 4,194,304 make 3 blocks, so 8 threads are cut to 3.
    // An empty file has 0 blocks, which the max below lifts to 1 thread.
    const std::uint64_t blocks = (data.size() + block_size - 1) / block_size;
    // More threads than blocks would only measure starting threads.
    const auto most = static_cast<unsigned>(
        std::min<std::uint64_t>(all_threads, std::max<std::uint64_t>(blocks, 1)));
    for (unsigned threads : {1u, most}) {
        options.threads = threads;
        frame_result r;
        // The lambda leaves its outcome in `r`, so the check after it reads `r` and not the
        // returned -1.
        const double compress_time = best_seconds([&] {
            r = compress_frame(data.data(), data.size(), packed.data(), packed.size(), options);
            return r.ok();
        });
        if (!r.ok()) {
            report(name, frame_error_message(r.error, r.detail));
            return false;
        }
        // Saved now, since decompression overwrites `r`.
        const std::uint64_t compressed = r.size;
        const double decompress_time = best_seconds([&] {
            r = decompress_frame(packed.data(), compressed, unpacked.data(), unpacked.size(),
                                 threads);
            return r.ok();
        });
        if (!r.ok()) {
            report(name, frame_error_message(r.error, r.detail));
            return false;
        }
        // Compared outside the timed runs, so the check costs no measured speed.
        if (unpacked != data) {
            report(name, "round trip failed");
            return false;
        }
        // Both speeds count original bytes, in units of 1,000,000. The ratio is original over
        // compressed: 10 MB packed into 4 MB prints 2.500.
        const double megabytes = static_cast<double>(data.size()) / 1e6;
        std::printf("%-24s %7u %13.1f %15.1f %7.3f\n", name.c_str(), threads,
                    megabytes / compress_time, megabytes / decompress_time,
                    static_cast<double>(data.size()) / static_cast<double>(compressed));
        std::fflush(stdout);
        // The second round would repeat the first.
        if (most == 1) break;
    }
    return true;
}

}  // namespace

bool run_benchmark(const std::vector<std::string>& files, const frame_options& options,
                   unsigned all_threads) {
    std::printf("%-24s %7s %13s %15s %7s\n", "file", "threads", "compress MB/s", "decompress MB/s",
                "ratio");
    bool ok = true;
    for (const auto& name : files) {
        try {
            // bench_file stands before `ok`, so a failed file doesn't stop the later ones from
            // being measured.
            ok = bench_file(name, options, all_threads) && ok;
        } catch (const std::bad_alloc&) {
            report(name, "out of memory");
            ok = false;
        }
    }
    return ok;
}

}  // namespace slotpack::tool
