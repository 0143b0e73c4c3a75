// slotpack-index-bench: what opening a file's seek indexes and reading a small range through
// them costs, over a local file (pread) and over a read function that counts its calls and the
// bytes they ask for, as a remote reader would pay per request.
//
//   slotpack-index-bench FILE.slp [--runs N]
//
// Prints the median time of N runs of frame_index::read, then the calls and bytes of one read
// and of one 4 KiB range read in the middle of the content, and the time of that range read.
#include <slotpack/frame.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct counting_file {
    int fd = -1;
    std::uint64_t calls = 0, bytes = 0;
    static std::int64_t read(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
        auto& self = *static_cast<counting_file*>(context);
        ++self.calls;
        self.bytes += size;
        const ssize_t n = ::pread(self.fd, buffer, size, static_cast<off_t>(offset));
        return n < 0 ? -1 : static_cast<std::int64_t>(n);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: slotpack-index-bench FILE.slp [--runs N]\n");
        return 2;
    }
    int runs = 11;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    counting_file file;
    file.fd = ::open(argv[1], O_RDONLY);
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<double> opens, ranges;
    std::uint64_t open_calls = 0, open_bytes = 0, range_calls = 0, range_bytes = 0;
    slotpack::frame_summary summary;
    std::vector<std::uint8_t> out(4096);
    for (int run = 0; run < runs; ++run) {
        slotpack::frame_index index;
        file.calls = file.bytes = 0;
        auto start = std::chrono::steady_clock::now();
        const slotpack::frame_result r = index.read(&counting_file::read, &file, size);
        opens.push_back(seconds_since(start));
        if (!r.ok()) {
            std::fprintf(stderr, "%s: %s\n", argv[1],
                         slotpack::frame_error_message(r.error, r.detail).c_str());
            return 1;
        }
        open_calls = file.calls;
        open_bytes = file.bytes;
        summary = index.summary();
        const std::uint64_t at = summary.original / 2;
        const std::uint64_t length = std::min<std::uint64_t>(out.size(), summary.original - at);
        file.calls = file.bytes = 0;
        start = std::chrono::steady_clock::now();
        if (!index.decompress_range(&counting_file::read, &file, at, length, out.data(), out.size())
                 .ok())
            return 1;
        ranges.push_back(seconds_since(start));
        range_calls = file.calls;
        range_bytes = file.bytes;
    }
    std::printf("%s: %llu bytes, %llu frames, %llu blocks\n", argv[1],
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(summary.frames),
                static_cast<unsigned long long>(summary.blocks));
    std::printf("open:  %9.3f ms (median of %d), %llu calls, %llu bytes asked\n",
                median(opens) * 1e3, runs, static_cast<unsigned long long>(open_calls),
                static_cast<unsigned long long>(open_bytes));
    std::printf("range: %9.3f ms for 4 KiB, %llu calls, %llu bytes asked\n", median(ranges) * 1e3,
                static_cast<unsigned long long>(range_calls),
                static_cast<unsigned long long>(range_bytes));
    return 0;
}
