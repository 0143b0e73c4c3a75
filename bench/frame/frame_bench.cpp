// slotpack-frame-bench: the frame library's speed against the block API it is built on, one-shot
// and streaming, on one thread and on all cores, on the corpus and on a large input made from it.
//
//   slotpack-frame-bench [--corpus DIR] [--big MIB] [--runs N] [--threads N] [--chunk KIB]
//
// Each figure is the median of N runs (MB/s = 10^6 bytes of original data a second, both ways);
// every decoded output is compared with the input. The block API row compresses and decodes the
// same 1 MiB blocks on one thread, without checksums: the ceiling of the frame at one thread. The
// shared count row runs the block API on N threads, each taking the next block as it is free,
// handing over nothing but a block number: the ceiling of the frame on N threads, which is below
// N times the one-thread speed where the cores share caches, memory or the host's cores. The
// streaming calls take --chunk KiB at a time (1024 by default) and give as much, or, when
// compressing, the frame_bound of as much.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

std::size_t chunk_size = std::size_t{1} << 20;  // the streaming calls' input and output

double median_seconds(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        run();
        times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "slotpack-frame-bench: %s\n", what.c_str());
    std::exit(1);
}

void check(bool ok, const char* what) {
    if (!ok) die(what);
}

struct figures {
    double compress, decompress;
    std::uint64_t compressed;
};

// The block API over 1 MiB blocks, block i in its bound's slot, on `threads` threads that take
// the blocks in turn from a shared count.
figures block_api(const bytes& data, unsigned threads, int runs) {
    const std::size_t block = slotpack::FRAME_DEFAULT_BLOCK_SIZE;
    const std::size_t room = slotpack::compress_bound(block);
    const std::size_t blocks = (data.size() + block - 1) / block;
    bytes packed(blocks * room), back(data.size());
    std::vector<std::uint32_t> sizes(blocks);
    std::atomic<std::size_t> next = 0;
    const auto on_threads = [&](const std::function<void()>& work) {
        next = 0;
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& thread : pool) thread.join();
    };
    const double c = median_seconds(runs, [&] {
        on_threads([&] {
            bytes scratch(slotpack::COMPRESS_SCRATCH_SIZE);
            for (std::size_t i; (i = next++) < blocks;) {
                const auto n = static_cast<std::uint32_t>(std::min(block, data.size() - i * block));
                sizes[i] = slotpack::compress_block(data.data() + i * block,
                                                    packed.data() + i * room, n, scratch.data());
            }
        });
    });
    std::atomic<bool> ok = true;
    const double d = median_seconds(runs, [&] {
        on_threads([&] {
            bytes scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);
            for (std::size_t i; (i = next++) < blocks;) {
                const std::size_t n = std::min(block, data.size() - i * block);
                const std::int64_t got = slotpack::decompress_block_checked(
                    packed.data() + i * room, sizes[i], back.data() + i * block, n, scratch.data());
                if (got != static_cast<std::int64_t>(n)) ok = false;
            }
        });
    });
    check(ok && back == data, "block API round trip failed");
    std::uint64_t total = 0;
    for (const auto s : sizes) total += s;
    return {c, d, total};
}

figures one_shot(const bytes& data, unsigned threads, int runs) {
    slotpack::frame_options options;
    options.threads = threads;
    bytes frame(slotpack::frame_bound(data.size(), options)), back(data.size());
    slotpack::frame_result r;
    const double c = median_seconds(runs, [&] {
        r = slotpack::compress_frame(data.data(), data.size(), frame.data(), frame.size(), options);
        check(r.ok(), "compress_frame failed");
    });
    const std::uint64_t size = r.size;
    const double d = median_seconds(runs, [&] {
        r = slotpack::decompress_frame(frame.data(), size, back.data(), back.size(), threads);
        check(r.ok() && r.size == data.size(), "decompress_frame failed");
    });
    check(back == data, "one-shot round trip failed");
    return {c, d, size};
}

figures streaming(const bytes& data, unsigned threads, int runs) {
    slotpack::frame_options options;
    options.threads = threads;
    bytes frame(slotpack::frame_bound(data.size(), options)), back(data.size());
    std::size_t frame_size = 0;
    // The compressor's output room: what a frame of one call's input may take, so that on one
    // thread a block can be written in place.
    const std::uint64_t room = slotpack::frame_bound(chunk_size, options);
    slotpack::frame_compressor compressor;
    slotpack::frame_decompressor decompressor;
    const double c = median_seconds(runs, [&] {
        check(compressor.start(options).ok(), "start failed");
        std::size_t at = 0, out = 0;
        for (;;) {
            const std::size_t in = std::min(chunk_size, data.size() - at);
            const slotpack::stream_result r = compressor.compress(
                data.data() + at, in, frame.data() + out,
                std::min<std::size_t>(room, frame.size() - out), at + in == data.size());
            check(r.ok(), "compress failed");
            at += r.consumed;
            out += r.produced;
            if (r.done) break;
        }
        frame_size = out;
    });
    const double d = median_seconds(runs, [&] {
        check(decompressor.start(threads).ok(), "start failed");
        std::size_t at = 0, out = 0;
        for (;;) {
            const std::size_t in = std::min(chunk_size, frame_size - at);
            const slotpack::stream_result r = decompressor.decompress(
                frame.data() + at, in, back.data() + out, std::min(chunk_size, back.size() - out),
                at + in == frame_size);
            check(r.ok(), "decompress failed");
            at += r.consumed;
            out += r.produced;
            if (r.done && at == frame_size) break;
        }
    });
    check(back == data, "streaming round trip failed");
    return {c, d, frame_size};
}

double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

void row(const char* input, const char* way, unsigned threads, std::size_t size, const figures& f,
         const figures& base) {
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("| %s | %s | %u | %.0f | %.2f | %.0f | %.2f | %.4f |\n", input, way, threads,
                mb / f.compress, base.compress / f.compress, mb / f.decompress,
                base.decompress / f.decompress,
                static_cast<double>(f.compressed) / static_cast<double>(size));
    std::fflush(stdout);
}

unsigned all_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = SLOTPACK_CORPUS_DIR;
    std::size_t big_mib = 256;
    int runs = 5;
    unsigned threads = all_cpus();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            die("usage: slotpack-frame-bench [--corpus DIR] [--big MIB] [--runs N] [--threads N] "
                "[--chunk KIB]");
        if (arg == "--corpus")
            corpus = argv[++i];
        else if (arg == "--big")
            big_mib = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads")
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--chunk")
            chunk_size = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10)) << 10;
        else
            die("unknown option " + arg);
    }
    // The corpus: its files one after the other, in name order.
    std::vector<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file()) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    bytes data;
    for (const auto& name : names) {
        std::ifstream in(name, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
    }
    if (data.empty()) die("no corpus in " + corpus);
    bytes big;
    big.reserve(big_mib << 20);
    while (big.size() < (big_mib << 20))
        big.insert(
            big.end(), data.begin(),
            data.begin() + static_cast<long>(std::min(data.size(), (big_mib << 20) - big.size())));

    std::printf(
        "load average before: %.2f; %u cores; median of %d runs; streaming calls of %zu KiB\n\n",
        load_average(), threads, runs, chunk_size >> 10);
    std::printf(
        "| input | way | threads | compress MB/s | vs block API | decompress MB/s | vs block "
        "API | ratio |\n|:--|:--|--:|--:|--:|--:|--:|--:|\n");
    const struct {
        const char* name;
        const bytes* input;
    } inputs[] = {{"corpus", &data}, {"256 MiB", &big}};
    for (const auto& in : inputs) {
        const figures base = block_api(*in.input, 1, runs);
        row(in.name, "block API", 1, in.input->size(), base, base);
        if (threads > 1)
            row(in.name, "shared count", threads, in.input->size(),
                block_api(*in.input, threads, runs), base);
        for (const unsigned t : {1u, threads}) {
            row(in.name, "one-shot", t, in.input->size(), one_shot(*in.input, t, runs), base);
            row(in.name, "streaming", t, in.input->size(), streaming(*in.input, t, runs), base);
            if (threads == 1) break;
        }
    }
    std::printf("\nload average after: %.2f\n", load_average());
    return 0;
}
