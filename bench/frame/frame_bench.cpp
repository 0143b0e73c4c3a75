// slotpack-frame-bench: the frame library's speed against the block API it is built on, one-shot
// and streaming, on one thread and on all cores, on the corpus and on a large input made from it.
//
//   slotpack-frame-bench [--corpus DIR] [--big MIB] [--runs N] [--threads N] [--chunk KIB]
//
// Each figure is the median of N runs (MB/s = 10^6 bytes of original data a second, both ways),
// the rows of an input taking turns run by run; every decoded output is compared with the input.
// The block API row compresses and decodes the same 1 MiB blocks on one thread, without checksums:
// the ceiling of the frame at one thread. The shared count row runs the block API on N threads,
// each taking the next block as it is free, handing over nothing but a block number: the ceiling of
// the frame on N threads, which is below N times the one-thread speed where the cores share caches,
// memory or the host's cores. The streaming calls take --chunk KiB at a time (1024 by default) and
// give as much, or, when compressing, the frame_bound of as much.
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

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "slotpack-frame-bench: %s\n", what.c_str());
    std::exit(1);
}

void check(bool ok, const char* what) {
    if (!ok) die(what);
}

// One way of compressing and decompressing an input, its buffers held by its calls. Every
// compress call writes the same frame; decompress reads it back.
struct way {
    const char* name;
    unsigned threads;
    std::function<void()> compress, decompress;
    // Checks the last round trip and returns the compressed size.
    std::function<std::uint64_t()> finish;
};

// The block API over 1 MiB blocks, block i in its bound's slot, on `threads` threads that take
// the blocks in turn from a shared count.
way block_api(const bytes& data, unsigned threads) {
    struct state {
        std::size_t blocks;
        bytes packed, back;
        std::vector<std::uint32_t> sizes;
        std::atomic<std::size_t> next = 0;
        std::atomic<bool> ok = true;
    };
    const std::size_t block = slotpack::FRAME_DEFAULT_BLOCK_SIZE;
    const std::size_t room = slotpack::compress_bound(block);
    auto s = std::make_shared<state>();
    s->blocks = (data.size() + block - 1) / block;
    s->packed.resize(s->blocks * room);
    s->back.resize(data.size());
    s->sizes.resize(s->blocks);
    const auto on_threads = [s, threads](const std::function<void()>& work) {
        s->next = 0;
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& thread : pool) thread.join();
    };
    way w{threads == 1 ? "block API" : "shared count", threads, {}, {}, {}};
    w.compress = [&data, s, on_threads, block, room] {
        on_threads([&] {
            bytes scratch(slotpack::COMPRESS_SCRATCH_SIZE);
            for (std::size_t i; (i = s->next++) < s->blocks;) {
                const auto n = static_cast<std::uint32_t>(std::min(block, data.size() - i * block));
                s->sizes[i] = slotpack::compress_block(
                    data.data() + i * block, s->packed.data() + i * room, n, scratch.data());
            }
        });
    };
    w.decompress = [&data, s, on_threads, block, room] {
        on_threads([&] {
            bytes scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);
            for (std::size_t i; (i = s->next++) < s->blocks;) {
                const std::size_t n = std::min(block, data.size() - i * block);
                const std::int64_t got = slotpack::decompress_block_checked(
                    s->packed.data() + i * room, s->sizes[i], s->back.data() + i * block, n,
                    scratch.data());
                if (got != static_cast<std::int64_t>(n)) s->ok = false;
            }
        });
    };
    w.finish = [&data, s] {
        check(s->ok && s->back == data, "block API round trip failed");
        std::uint64_t total = 0;
        for (const auto size : s->sizes) total += size;
        return total;
    };
    return w;
}

way one_shot(const bytes& data, unsigned threads) {
    struct state {
        slotpack::frame_options options;
        bytes frame, back;
        std::uint64_t size = 0;
    };
    auto s = std::make_shared<state>();
    s->options.threads = threads;
    s->frame.resize(slotpack::frame_bound(data.size(), s->options));
    s->back.resize(data.size());
    way w{"one-shot", threads, {}, {}, {}};
    w.compress = [&data, s] {
        const slotpack::frame_result r = slotpack::compress_frame(
            data.data(), data.size(), s->frame.data(), s->frame.size(), s->options);
        check(r.ok(), "compress_frame failed");
        s->size = r.size;
    };
    w.decompress = [&data, s, threads] {
        const slotpack::frame_result r = slotpack::decompress_frame(
            s->frame.data(), s->size, s->back.data(), s->back.size(), threads);
        check(r.ok() && r.size == data.size(), "decompress_frame failed");
    };
    w.finish = [&data, s] {
        check(s->back == data, "one-shot round trip failed");
        return s->size;
    };
    return w;
}

way streaming(const bytes& data, unsigned threads) {
    struct state {
        slotpack::frame_options options;
        bytes frame, back;
        std::size_t size = 0;
        slotpack::frame_compressor compressor;
        slotpack::frame_decompressor decompressor;
    };
    auto s = std::make_shared<state>();
    s->options.threads = threads;
    s->frame.resize(slotpack::frame_bound(data.size(), s->options));
    s->back.resize(data.size());
    // The compressor's output room: what a frame of one call's input may take, so that on one
    // thread a block can be written in place.
    const std::uint64_t room = slotpack::frame_bound(chunk_size, s->options);
    way w{"streaming", threads, {}, {}, {}};
    w.compress = [&data, s, room] {
        check(s->compressor.start(s->options).ok(), "start failed");
        std::size_t at = 0, out = 0;
        for (;;) {
            const std::size_t in = std::min(chunk_size, data.size() - at);
            const slotpack::stream_result r = s->compressor.compress(
                data.data() + at, in, s->frame.data() + out,
                std::min<std::size_t>(room, s->frame.size() - out), at + in == data.size());
            check(r.ok(), "compress failed");
            at += r.consumed;
            out += r.produced;
            if (r.done) break;
        }
        s->size = out;
    };
    w.decompress = [s, threads] {
        check(s->decompressor.start(threads).ok(), "start failed");
        std::size_t at = 0, out = 0;
        for (;;) {
            const std::size_t in = std::min(chunk_size, s->size - at);
            const slotpack::stream_result r = s->decompressor.decompress(
                s->frame.data() + at, in, s->back.data() + out,
                std::min(chunk_size, s->back.size() - out), at + in == s->size);
            check(r.ok(), "decompress failed");
            at += r.consumed;
            out += r.produced;
            if (r.done && at == s->size) break;
        }
    };
    w.finish = [&data, s] {
        check(s->back == data, "streaming round trip failed");
        return static_cast<std::uint64_t>(s->size);
    };
    return w;
}

// Times every way's compress `runs` times, the ways taking turns (so that a change in the
// machine's speed during the run touches them all alike), then every way's decompress likewise;
// returns each way's median seconds both ways.
std::vector<std::pair<double, double>> time_in_turn(const std::vector<way>& ways, int runs) {
    const auto seconds = [](const std::function<void()>& run) {
        const auto start = clock_type::now();
        run();
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    std::vector<std::vector<double>> c(ways.size()), d(ways.size());
    for (int r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < ways.size(); ++i) c[i].push_back(seconds(ways[i].compress));
    for (int r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < ways.size(); ++i) d[i].push_back(seconds(ways[i].decompress));
    std::vector<std::pair<double, double>> medians;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        std::sort(c[i].begin(), c[i].end());
        std::sort(d[i].begin(), d[i].end());
        medians.emplace_back(c[i][c[i].size() / 2], d[i][d[i].size() / 2]);
    }
    return medians;
}

double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

void row(const char* input, const way& w, std::size_t size, std::pair<double, double> t,
         std::pair<double, double> base, std::uint64_t compressed) {
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("| %s | %s | %u | %.0f | %.2f | %.0f | %.2f | %.4f |\n", input, w.name, w.threads,
                mb / t.first, base.first / t.first, mb / t.second, base.second / t.second,
                static_cast<double>(compressed) / static_cast<double>(size));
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
        std::vector<way> ways{block_api(*in.input, 1)};
        if (threads > 1) ways.push_back(block_api(*in.input, threads));
        for (const unsigned t : {1u, threads}) {
            ways.push_back(one_shot(*in.input, t));
            ways.push_back(streaming(*in.input, t));
            if (threads == 1) break;
        }
        const auto medians = time_in_turn(ways, runs);
        for (std::size_t i = 0; i < ways.size(); ++i)
            row(in.name, ways[i], in.input->size(), medians[i], medians[0], ways[i].finish());
    }
    std::printf("\nload average after: %.2f\n", load_average());
    return 0;
}
