// The training run of the profile-guided build: it drives an instrumented copy of the library
// over the corpus given as arguments (whole files and 64 KiB blocks) and over generated data
// that the corpus lacks (incompressible bytes, long runs, a long repetitive text), compressing
// each input at every level, with and without fast decode, and decoding it with both decoders:
// the decoders meet every level's blocks. It fails when a round trip does not match,
// so that a broken instrumented build never passes for a profile. Code that the training does
// not run is compiled as without a profile (-fprofile-partial-training).
#include <slotpack/block.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bool round_trip(const std::uint8_t* data, std::size_t size, int level, unsigned flags) {
    static bytes compress_scratch(slotpack::COMPRESS_SCRATCH_SIZE);
    static bytes decompress_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);
    bytes block(slotpack::compress_bound(static_cast<std::uint32_t>(size)));
    bytes out(size);
    const std::uint32_t block_size =
        slotpack::compress_block_level(data, block.data(), static_cast<std::uint32_t>(size),
                                       compress_scratch.data(), level, flags);
    bytes trusted(size);
    slotpack::decompress_block(block.data(), trusted.data(), decompress_scratch.data());
    return slotpack::decompress_block_checked(block.data(), block_size, out.data(), size,
                                              decompress_scratch.data()) ==
               static_cast<std::int64_t>(size) &&
           std::equal(out.begin(), out.end(), data) && trusted == out;
}

bool train(const std::string& name, const bytes& data) {
    bool ok = true;
    for (int level = slotpack::MIN_LEVEL; level <= slotpack::MAX_LEVEL; ++level) {
        for (const unsigned flags : {0u, slotpack::COMPRESS_FAST_DECODE}) {
            ok = ok && (data.empty() || round_trip(data.data(), data.size(), level, flags));
            for (std::size_t at = 0; at < data.size(); at += 65536) {
                ok = ok && round_trip(data.data() + at,
                                      std::min<std::size_t>(65536, data.size() - at), level, flags);
            }
        }
    }
    if (!ok) std::fprintf(stderr, "slotpack_pgo_train: round trip failed on %s\n", name.c_str());
    return ok;
}

std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                files.push_back(entry.path());
            }
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "slotpack_pgo_train: no training files\n");
        return 1;
    }
    std::sort(files.begin(), files.end());
    bool ok = true;
    bytes text;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        const bytes data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        ok = train(file.string(), data) && ok;
        if (text.size() < (4u << 20)) text.insert(text.end(), data.begin(), data.end());
    }

    std::uint64_t state = 1;
    bytes random(2u << 20);
    for (auto& b : random) b = static_cast<std::uint8_t>(next_random(state) >> 56);
    ok = train("random bytes", random) && ok;

    bytes runs;
    while (runs.size() < (1u << 20)) {
        const auto value = static_cast<std::uint8_t>(next_random(state));
        runs.insert(runs.end(), 1 + next_random(state) % 5000, value);
        runs.push_back(static_cast<std::uint8_t>(value + 1));
    }
    ok = train("runs", runs) && ok;
    ok = train("corpus text", text) && ok;
    return ok ? 0 : 1;
}
