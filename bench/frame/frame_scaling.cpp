// slotpack-frame-scaling: the frame library's streaming speed at N threads against the machine's
// ceiling at N, measured in the same run: N threads at once, each streaming its own 1/N of the
// input through a one-thread compressor or decompressor. The share is the library's speed over
// the ceiling's; it means something on a busy machine too, since the ceiling meets the same load.
//
//   slotpack-frame-scaling [--runs N] [--threads 1,2,4,8,15] [--way c|d|cd] [--chunk KIB] [--held]
//                          [--output] FILE
//
// The compressor takes --chunk KiB (1024 by default) a call, with the content size, the content
// checksum and the seek index, and shows its frame through compress_view, which is released all
// (--output: compress into an output of the frame bound of a chunk instead); the decompressor
// takes as much a call, shows its output through decompress_view and releases it all. With
// --held the input lies in one buffer for the whole stream, as the tool's mapped files do
// (compress_held, decompress_view_held), and the output goes into a buffer as before.
// Every figure is the median of N runs (5 by default), the library and the ceiling taking turns.
// Besides the speeds: the CPUs that the library kept busy (process CPU time over wall time) and
// the share of the wall time that the owner's thread, the caller's, was on a CPU.
#include <slotpack/frame.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

std::size_t chunk = std::size_t{1} << 20;
bool held = false;  // compress_held and decompress_view_held instead of the copying calls
bool output = false;  // compress into the caller's output rather than compress_view

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "slotpack-frame-scaling: %s\n", what.c_str());
    std::exit(1);
}

double now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

slotpack::frame_options options_for(std::size_t size, unsigned threads) {
    slotpack::frame_options o;
    o.threads = threads;
    o.seek_index = true;
    o.content_size_known = true;
    o.content_size = size;
    return o;
}

// Streams `size` bytes at `data` through a compressor of `threads` threads; returns the frame's
// size. `out` is the reused output buffer.
std::uint64_t compress_stream(const std::uint8_t* data, std::size_t size, unsigned threads,
                              bytes& out) {
    const slotpack::frame_options o = options_for(size, threads);
    const auto room = static_cast<std::size_t>(slotpack::frame_bound(chunk, o));
    out.resize(room);
    slotpack::frame_compressor c;
    if (!c.start(o).ok()) die("start failed");
    std::uint64_t produced = 0;
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(chunk, size - at);
        slotpack::stream_result r;
        if (held) {
            r = c.compress_held(data, size, out.data(), room);
        } else if (output) {
            r = c.compress(data + at, n, out.data(), room, at + n == size);
        } else {
            std::span<const std::uint8_t> view;
            r = c.compress_view(data + at, n, at + n == size, view);
            if (!c.release(view.size()).ok()) die("release failed");
        }
        if (!r.ok()) die("compress failed");
        at += r.consumed;
        produced += r.produced;
        if (r.done) return produced;
    }
}

// Decodes the frame through decompress_view; returns the content's size.
std::uint64_t decompress_stream(const bytes& frame, unsigned threads) {
    slotpack::frame_decompressor d;
    if (!d.start(threads).ok()) die("start failed");
    std::uint64_t produced = 0;
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(chunk, frame.size() - at);
        std::span<const std::uint8_t> view;
        const slotpack::stream_result r =
            held ? d.decompress_view_held(frame.data(), frame.size(), view)
                 : d.decompress_view(frame.data() + at, n, at + n == frame.size(), view);
        if (!r.ok()) die("decompress failed");
        produced += view.size();
        if (!d.release(view.size()).ok()) die("release failed");
        at += r.consumed;
        if (r.done && at == frame.size()) return produced;
    }
}

bytes compress_whole(const std::uint8_t* data, std::size_t size) {
    slotpack::frame_options o = options_for(size, 0);
    bytes frame(slotpack::frame_bound(size, o));
    const slotpack::frame_result r = slotpack::compress_frame(data, size, frame.data(), frame.size(), o);
    if (!r.ok()) die("compress_frame failed");
    frame.resize(r.size);
    return frame;
}

// Runs job(i) for i < n on n threads that start together; returns the wall seconds until the
// last is done.
template <typename Job>
double at_once(unsigned n, Job job) {
    std::barrier start(n + 1);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            job(i);
        });
    start.arrive_and_wait();
    const double t0 = now(CLOCK_MONOTONIC);
    for (auto& t : threads) t.join();
    return now(CLOCK_MONOTONIC) - t0;
}

struct sample {
    double wall, cpus, owner;
};

template <typename Run>
sample timed(Run run) {
    const double w0 = now(CLOCK_MONOTONIC), p0 = now(CLOCK_PROCESS_CPUTIME_ID),
                 o0 = now(CLOCK_THREAD_CPUTIME_ID);
    run();
    const double wall = now(CLOCK_MONOTONIC) - w0;
    return {wall, (now(CLOCK_PROCESS_CPUTIME_ID) - p0) / wall,
            (now(CLOCK_THREAD_CPUTIME_ID) - o0) / wall};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<unsigned> counts;
    std::string ways = "cd", file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--threads" && has_value) {
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                counts.push_back(static_cast<unsigned>(std::max(1, std::atoi(item.c_str()))));
        } else if (arg == "--way" && has_value) {
            ways = argv[++i];
        } else if (arg == "--held") {
            held = true;
        } else if (arg == "--output") {
            output = true;
        } else if (arg == "--chunk" && has_value) {
            chunk = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10)) << 10;
        } else if (file.empty() && arg.size() > 0 && arg[0] != '-') {
            file = arg;
        } else {
            die("usage: slotpack-frame-scaling [--runs N] [--threads 1,2,4,8,15] [--way c|d|cd] "
                "[--chunk KIB] [--held] [--output] FILE");
        }
    }
    if (file.empty()) die("no input file");
    if (counts.empty()) counts = {1, std::max(1u, std::thread::hardware_concurrency())};
    std::ifstream in(file, std::ios::binary);
    const bytes data((std::istreambuf_iterator<char>(in)), {});
    if (data.empty()) die("cannot read " + file);
    const double mb = static_cast<double>(data.size()) / 1e6;

    for (const char way : ways) {
        const bool compressing = way == 'c';
        if (!compressing && way != 'd') die("--way takes c, d or cd");
        const bytes whole = compressing ? bytes() : compress_whole(data.data(), data.size());
        std::printf("library %s (%s), %.0f MB, median of %d runs, load average %.2f at the start\n\n",
                    compressing ? "compression" : "decompression",
                    held                      ? "input held in one buffer"
                    : compressing && output ? "input copied from the calls, output copied out"
                                            : "input copied from the calls",
                    mb, runs,
                    load_average());
        std::printf(
            "| threads | MB/s | x1 thread | ceiling MB/s | share | CPUs busy | owner on CPU |\n"
            "|--:|--:|--:|--:|--:|--:|--:|\n");
        double first = 0;
        for (const unsigned n : counts) {
            // The ceiling's pieces: slice i is bytes [i * size / n, (i + 1) * size / n).
            std::vector<std::size_t> from(n + 1);
            for (unsigned i = 0; i <= n; ++i) from[i] = data.size() * i / n;
            std::vector<bytes> pieces(n), outs(n);
            if (!compressing)
                for (unsigned i = 0; i < n; ++i)
                    pieces[i] = compress_whole(data.data() + from[i], from[i + 1] - from[i]);
            std::vector<double> lib, ceiling, cpus, owner;
            bytes out;
            for (int r = 0; r < runs; ++r) {
                const sample s = timed([&] {
                    const std::uint64_t got = compressing
                                                  ? compress_stream(data.data(), data.size(), n, out)
                                                  : decompress_stream(whole, n);
                    if (!compressing && got != data.size()) die("wrong size decoded");
                });
                lib.push_back(s.wall);
                cpus.push_back(s.cpus);
                owner.push_back(s.owner);
                ceiling.push_back(at_once(n, [&](unsigned i) {
                    if (compressing)
                        compress_stream(data.data() + from[i], from[i + 1] - from[i], 1, outs[i]);
                    else
                        decompress_stream(pieces[i], 1);
                }));
            }
            const double speed = mb / median(lib), top = mb / median(ceiling);
            if (first == 0) first = speed;
            std::printf("| %u | %.0f | %.2f | %.0f | %.2f | %.1f | %.2f |\n", n, speed,
                        speed / first, top, speed / top, median(cpus), median(owner));
            std::fflush(stdout);
        }
        std::printf("\nload average at the end: %.2f\n\n", load_average());
    }
    return 0;
}
