// Speeds in memory, block by block, on one thread and on all of them: the ceiling of what the
// tool can do when files are not the limit.
#include "bench_mode.h"

#include <slotpack/block.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "files.h"

namespace slotpack::tool {
namespace {

using clock_type = std::chrono::steady_clock;

// Each run is repeated until this much time has passed, and the fastest counts.
constexpr auto MEASURE_TIME = std::chrono::milliseconds(600);

struct blocks {
    std::vector<std::size_t> data_offset, data_size, block_offset;
    std::vector<std::uint32_t> block_size;
};

// Runs `one(block index, scratch)` for every block, spread over `threads` threads.
void for_each_block(std::size_t count, unsigned threads, std::size_t scratch_size,
                    const std::function<void(std::size_t, void*)>& one) {
    std::atomic<std::size_t> next{0};
    auto loop = [&] {
        byte_buffer scratch;
        scratch.reserve(scratch_size);
        for (std::size_t i; (i = next.fetch_add(1)) < count;) one(i, scratch.data.get());
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(loop);
    loop();
    for (auto& thread : pool) thread.join();
}

double best_seconds(const std::function<void()>& run) {
    double best = 1e30;
    const auto until = clock_type::now() + MEASURE_TIME;
    do {
        const auto start = clock_type::now();
        run();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    } while (clock_type::now() < until);
    return best;
}

bool bench_file(const std::string& name, std::uint32_t block_size, unsigned all_threads) {
    std::vector<std::uint8_t> data;
    try {
        input_file in(name);
        byte_buffer chunk;
        chunk.reserve(1 << 20);
        while (const std::size_t got = in.read(chunk.data.get(), 1 << 20))
            data.insert(data.end(), chunk.data.get(), chunk.data.get() + got);
    } catch (const tool_error& e) {
        std::fprintf(stderr, "slotpack: %s: %s\n", name.c_str(), e.what());
        return false;
    }

    blocks layout;
    std::size_t room = 0;
    for (std::size_t at = 0; at < data.size(); at += block_size) {
        const auto size =
            static_cast<std::uint32_t>(std::min<std::size_t>(block_size, data.size() - at));
        layout.data_offset.push_back(at);
        layout.data_size.push_back(size);
        layout.block_offset.push_back(room);
        room += compress_bound(size);
    }
    const std::size_t count = layout.data_offset.size();
    layout.block_size.resize(count);
    std::vector<std::uint8_t> packed(room), unpacked(data.size());

    // More threads than blocks would only measure starting threads.
    const auto most =
        static_cast<unsigned>(std::min<std::size_t>(all_threads, std::max<std::size_t>(count, 1)));
    for (unsigned threads : {1u, most}) {
        const double compress_time = best_seconds([&] {
            for_each_block(
                count, threads, COMPRESS_SCRATCH_SIZE, [&](std::size_t i, void* scratch) {
                    layout.block_size[i] = compress_block(
                        data.data() + layout.data_offset[i], packed.data() + layout.block_offset[i],
                        static_cast<std::uint32_t>(layout.data_size[i]), scratch);
                });
        });
        std::atomic<bool> faulty{false};
        const double decompress_time = best_seconds([&] {
            for_each_block(
                count, threads, DECOMPRESS_SCRATCH_SIZE, [&](std::size_t i, void* scratch) {
                    const std::int64_t got = decompress_block_checked(
                        packed.data() + layout.block_offset[i], layout.block_size[i],
                        unpacked.data() + layout.data_offset[i], layout.data_size[i], scratch);
                    if (got != static_cast<std::int64_t>(layout.data_size[i])) faulty = true;
                });
        });
        if (faulty || unpacked != data) {
            std::fprintf(stderr, "slotpack: %s: round trip failed\n", name.c_str());
            return false;
        }
        std::uint64_t compressed = 0;
        for (auto size : layout.block_size) compressed += size;
        const double megabytes = static_cast<double>(data.size()) / 1e6;
        std::printf("%-24s %7u %13.1f %15.1f %7.3f\n", name.c_str(), threads,
                    megabytes / compress_time, megabytes / decompress_time,
                    compressed == 0
                        ? 0.0
                        : static_cast<double>(data.size()) / static_cast<double>(compressed));
        std::fflush(stdout);
        if (most == 1) break;
    }
    return true;
}

}  // namespace

bool run_benchmark(const std::vector<std::string>& files, std::uint32_t block_size,
                   unsigned all_threads) {
    std::printf("%-24s %7s %13s %15s %7s\n", "file", "threads", "compress MB/s", "decompress MB/s",
                "ratio");
    bool ok = true;
    for (const auto& name : files) ok = bench_file(name, block_size, all_threads) && ok;
    return ok;
}

}  // namespace slotpack::tool
