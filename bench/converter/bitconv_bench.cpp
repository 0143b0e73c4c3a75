// Times bitconv on a generated bin.txt of 8-digit groups, beside the plain reading of the same
// file in the program's pieces and the conversion of it in memory, all in the same run.
//
//   bitconv_bench [MiB] [program]
//
// MiB is the size of the input (256 by default); program is the bitconv to time (the one built
// beside this benchmark by default). Figures are MB/s of input (1 MB = 10^6 bytes), the best
// and the median of seven runs each; the conversion in memory names the instructions it used.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int runs = 7;

// Groups of 8 digits of pseudo-random bytes, mostly one space apart, some two or three, and a
// line break after every 64th group or so.
std::vector<std::uint8_t> generate(std::size_t size) {
    std::vector<std::uint8_t> text;
    text.reserve(size + 16);
    std::uint64_t seed = 0x9E3779B97F4A7C15;
    while (text.size() < size) {
        seed = seed * 6364136223846793005 + 1442695040888963407;
        const auto r = static_cast<std::uint32_t>(seed >> 32);
        for (int bit = 7; bit >= 0; --bit) text.push_back((r >> bit & 1) ? '1' : '0');
        const std::uint32_t spacing = r >> 8 & 63;
        if (spacing == 0) {
            text.insert(text.end(), {' ', '\r', '\n'});
        } else {
            text.insert(text.end(), spacing < 8 ? 2 + (spacing & 1) : 1, ' ');
        }
    }
    text.resize(size);
    return text;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Reads the whole file in pieces as the program does, each into the same buffer, and returns
// the number of bytes read.
std::size_t read_pieces(const fs::path& path, std::vector<std::uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return total;
}

// Runs the program in the current directory. posix_spawn, unlike fork, does not copy the
// page tables of this process and its hundreds of MB of buffers, which would be timed too.
void run_program(const std::string& program) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
}

struct timing {
    double best;
    double median;
};

template <typename F>
timing time_runs(F&& f) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        f();
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    // The program runs in the directory of its input.
    const std::string program = fs::absolute(argc > 2 ? argv[2] : BITCONV_PROGRAM).string();
    const std::size_t size = mib << 20;

    std::string dir_template = (fs::temp_directory_path() / "bitconv-bench-XXXXXX").string();
    if (::mkdtemp(dir_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = dir_template;
    const std::vector<std::uint8_t> text = generate(size);
    write_file(dir / "bin.txt", text);

    std::vector<std::uint8_t> buffer(bitconv::input_chunk_size);
    std::size_t got = 0;
    const timing read_s = time_runs([&] { got = read_pieces(dir / "bin.txt", buffer); });

    std::vector<std::uint8_t> out(bitconv::input_chunk_size);
    std::size_t bytes_out = 0;
    const timing convert_s = time_runs([&] {
        bitconv::convert_state state;
        bytes_out = 0;
        for (std::size_t at = 0; at < size; at += bitconv::input_chunk_size) {
            const std::size_t n = std::min(bitconv::input_chunk_size, size - at);
            bytes_out += bitconv::convert(state, text.data() + at, n, out.data());
        }
    });

    if (::chdir(dir.c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }
    const timing program_s = time_runs([&] { run_program(program); });
    const auto written = fs::file_size(dir / "rus.txt");
    fs::remove_all(dir);
    if (got != size || written != bytes_out) {
        std::fprintf(stderr, "size mismatch: read %zu, rus.txt %zu, in memory %zu\n", got,
                     static_cast<std::size_t>(written), bytes_out);
        return 1;
    }

    const double mb = static_cast<double>(size) / 1e6;
    const std::string convert_name =
        std::string("convert in memory (") + bitconv::conversion_path() + ")";
    std::printf("bin.txt %zu MiB, rus.txt %zu bytes; MB/s best, median\n", mib, bytes_out);
    std::printf("%-30s %8.0f %8.0f\n", "read in pieces (limit)", mb / read_s.best,
                mb / read_s.median);
    std::printf("%-30s %8.0f %8.0f\n", convert_name.c_str(), mb / convert_s.best,
                mb / convert_s.median);
    std::printf("%-30s %8.0f %8.0f\n", "bitconv", mb / program_s.best, mb / program_s.median);
    return 0;
}
