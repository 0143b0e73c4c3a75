// slotpack-bench: slotpack against memcpy and its peers on files, single-threaded.
//
// For each input, block size and codec: the ratio, and compression and decompression speed
// (original bytes per second) as the best and the median of repeated timed runs; every decoded
// output is compared with the input. Markdown tables go to standard output, tab-separated rows
// to the file named by --tsv, progress and notes to standard error.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "codec.h"
#include "measure.h"
#include "placement.h"
#include "report.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace slotpack_bench;

namespace {

// The corpus directory is a macro pasted between string literals, so it has to expand to a string
// literal itself. The defaults quoted here (5 runs, 0.2 seconds, offsets 0,1024,2048) are set in
// run_settings and placement, and a change there needs one here.
constexpr const char* usage_text =
    "usage: slotpack-bench [options] [file or directory]...\n"
    "\n"
    "Measures every codec on each file, single-threaded. Without files it reads the corpus\n"
    "compiled in (" SLOTPACK_CORPUS_DIR
    "). bench/codecs/make_large_set.sh makes a folder of large\n"
    "files (an executable, a source tar, JSON, CSV, an image, random and compressed bytes).\n"
    "\n"
    "  -b SIZE            block size: 'whole' (default; each file one block) or bytes with an\n"
    "                     optional K or M suffix (64K); repeat for several sizes\n"
    "  -c NAME,...        only these codecs (names as in the TSV: memcpy, slotpack, lz4, ...)\n"
    "  -r RUNS            timed runs per figure (default 5)\n"
    "  -t SECONDS         least time of one run (default 0.2)\n"
    "  --pin CPU          run on this CPU only\n"
    "  --offsets I,C,O    byte offsets from a page boundary of input, compressed and output\n"
    "                     blocks (default 0,1024,2048)\n"
    "  --alias            offsets 0,0,18: stored copies of 9-byte-header blocks run 9 bytes\n"
    "                     ahead of their source in both directions (4K aliasing), memcpy 18\n"
    "  --random SIZE      add an input of SIZE pseudo-random (incompressible) bytes; repeatable\n"
    "  --tsv FILE         also write tab-separated rows (per input and aggregate) to FILE\n"
    "  -l                 list the codecs of this build and exit\n"
    "  -h, --help         this text\n";

// Mistakes on the command line exit with 2, while unreadable files and failed codecs exit with 1,
// so a script can tell them apart. Because this never returns, callers go on to use a parsed value
// without an else branch.
[[noreturn]] void fail_usage(const std::string& message) {
    std::cerr << "slotpack-bench: " << message << "\n(try --help)\n";
    std::exit(2);
}

// The whole text has to be decimal digits. Empty text, a sign, a space, a trailing letter or a
// value too large for size_t all give nullopt.
std::optional<std::size_t> parse_number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "whole" or 0 for one block per input; otherwise bytes, with K or M for 1024 or 1024^2.
std::size_t parse_size(std::string_view text, bool whole_allowed) {
    if (whole_allowed && text == "whole") return 0;
    std::size_t scale = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1024;
    if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1024 * 1024;
    // The suffix goes before parsing because parse_number refuses letters: "64K" becomes 64, then
    // 64 * 1024 = 65536. A bare "K" leaves empty text, which is refused below.
    if (scale != 1) text.remove_suffix(1);
    const auto value = parse_number(text);
    // Zero passes only where it can mean one block per input; --random needs a real size.
    if (!value || (!whole_allowed && *value == 0)) fail_usage("bad size: " + std::string(text));
    return *value * scale;
}

// Empty parts between separators are kept, but none follows a trailing one: "a,,b" gives "a", ""
// and "b", while "a,b," gives "a" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "slotpack-bench: cannot read " << path.string() << "\n";
        std::exit(1);
    }
    // Stream buffer iterators take the bytes as they are, whitespace included. An empty file gives
    // an empty vector, which main leaves out later.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The files of a directory and its subdirectories in name order, named relative to it; the
// README that describes a corpus is not part of it.
void add_directory(const fs::path& directory, std::vector<input>& inputs) {
    // Directory iteration has no guaranteed order, so the paths are collected and sorted before
    // loading to keep the tables in the same order from run to run.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        inputs.push_back({fs::relative(file, directory).generic_string(), read_file(file)});
    }
}

// Incompressible bytes from a fixed seed (splitmix64), the same in every run.
input random_input(std::size_t size, const std::string& size_text) {
    // The size goes into the name as it was typed, so "64K" gives "random-64K".
    input in{"random-" + size_text, std::vector<std::uint8_t>(size)};
    std::uint64_t state = 0x5107'9ac4'0000'0001;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9e37'79b9'7f4a'7c15);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        z ^= z >> 31;
        // Each step yields eight bytes, and the last copy is cut to what is left. For 13 bytes,
        // the step at 0 copies 8 and the step at 8 copies 5.
        std::memcpy(in.data.data() + i, &z, std::min<std::size_t>(8, size - i));
    }
    return in;
}

void pin_to_cpu(int cpu) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // cpu_set_t has room for CPUs 0 to 1023 here, which is why parse_options refuses 1024 and
    // above before this is reached.
    CPU_SET(cpu, &set);
    // Process id 0 stands for the calling thread. A failure, such as a CPU that does not exist,
    // ends the program rather than measuring unpinned under a heading that says pinned.
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::cerr << "slotpack-bench: cannot pin to CPU " << cpu << ": " << std::strerror(errno)
                  << "\n";
        std::exit(1);
    }
#else
    (void)cpu;
    std::cerr << "slotpack-bench: --pin is not supported on this system\n";
    std::exit(1);
#endif
}

// What the command line asked for, with the input bytes already loaded. An empty codec_names
// selects every codec of the build, an unset cpu leaves the thread unpinned, and block_sizes has
// at least one entry once parse_options returns, 0 meaning whole inputs.
struct options {
    std::vector<std::size_t> block_sizes;
    std::vector<std::string> codec_names;
    run_settings settings;
    std::optional<int> cpu;
    placement where;
    std::string tsv_path;
    std::vector<input> inputs;
    bool list = false;
};

// Options are read up to "--" or the first argument that is not one, and everything after that is
// a path, even if it starts with a dash. Inputs are loaded on the way, in the order given, with
// --random inputs ahead of files.
options parse_options(int argc, char** argv) {
    options o;
    bool files_given = false;
    int i = 1;
    // Takes the argument after the option and leaves i on it, so the loop's own increment moves to
    // the next option. With "-r" at 1, the value is read at 2 and the loop goes on at 3.
    const auto value = [&](const char* option) -> std::string {
        if (i + 1 >= argc) fail_usage(std::string(option) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // A lone "-" is too short to be an option and is treated as a path.
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            std::exit(0);
        } else if (arg == "-l") {
            o.list = true;
        } else if (arg == "-b") {
            o.block_sizes.push_back(parse_size(value("-b"), true));
        } else if (arg == "-c") {
            for (auto& name : split(value("-c"), ',')) o.codec_names.push_back(name);
        } else if (arg == "-r") {
            const auto runs = parse_number(value("-r"));
            // The upper limit also keeps the conversion to int below in range.
            if (!runs || *runs == 0 || *runs > 1000) fail_usage("bad run count");
            o.settings.runs = static_cast<int>(*runs);
        } else if (arg == "-t") {
            const std::string text = value("-t");
            char* end = nullptr;
            o.settings.min_seconds = std::strtod(text.c_str(), &end);
            // The range test is written as a negation so that NaN, for which both comparisons are
            // false, is refused too. Zero is allowed and makes every run a single pass.
            if (*end != '\0' || !(o.settings.min_seconds >= 0 && o.settings.min_seconds <= 60)) {
                fail_usage("bad time: " + text);
            }
        } else if (arg == "--pin") {
            const auto cpu = parse_number(value("--pin"));
            if (!cpu || *cpu >= 1024) fail_usage("bad CPU number");
            o.cpu = static_cast<int>(*cpu);
        } else if (arg == "--offsets") {
            const auto parts = split(value("--offsets"), ',');
            std::vector<std::size_t> offsets;
            for (const auto& part : parts) {
                const auto n = parse_number(part);
                // slot_region reduces an offset modulo the page size, so a larger one would be
                // measured at a place other than the one printed in the heading.
                if (!n || *n >= PAGE_SIZE) fail_usage("offsets lie in 0 to 4095");
                offsets.push_back(*n);
            }
            if (offsets.size() != 3) fail_usage("--offsets takes three numbers");
            o.where = {offsets[0], offsets[1], offsets[2]};
        } else if (arg == "--alias") {
            // With a 9-byte header, a stored payload sits at 9 in the compressed slot: 9 past the
            // input at 0 when compressing, and 9 before the output at 18 when decompressing.
            o.where = {0, 0, 18};
        } else if (arg == "--random") {
            const std::string text = value("--random");
            o.inputs.push_back(random_input(parse_size(text, false), text));
            // A random input counts as a given file, so the built-in corpus is not added to it.
            files_given = true;
        } else if (arg == "--tsv") {
            o.tsv_path = value("--tsv");
        } else {
            fail_usage("unknown option " + std::string(arg));
        }
    }
    for (; i < argc; ++i) {
        files_given = true;
        const fs::path path = argv[i];
        if (fs::is_directory(path)) {
            add_directory(path, o.inputs);
        } else {
            // A file named directly keeps its path as typed, while files found in a directory are
            // named relative to that directory.
            o.inputs.push_back({path.string(), read_file(path)});
        }
    }
    // Listing codecs needs no data, so -l works without a corpus.
    if (!files_given && !o.list) {
        if (!fs::is_directory(SLOTPACK_CORPUS_DIR)) {
            std::cerr << "slotpack-bench: no corpus at " SLOTPACK_CORPUS_DIR
                         "; name the files or directories to measure\n";
            std::exit(1);
        }
        add_directory(SLOTPACK_CORPUS_DIR, o.inputs);
    }
    if (o.block_sizes.empty()) o.block_sizes.push_back(0);
    return o;
}

codec_list select_codecs(const std::vector<std::string>& names) {
    codec_list all = all_codecs();
    if (names.empty()) return all;
    codec_list chosen;
    for (const auto& name : names) {
        // Chosen codecs are moved out of the full list, so the entry is tested before its name is
        // read. A name given twice is not found the second time and ends in the usage error.
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const auto& c) { return c && c->name() == name; });
        if (found == all.end()) fail_usage("no codec named " + name + " in this build (see -l)");
        chosen.push_back(std::move(*found));
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv) {
    options o = parse_options(argc, argv);
    for (const auto& missing : missing_codecs()) {
        std::cerr << "slotpack-bench: note: built without " << missing << ", not measured\n";
    }
    // Selecting before listing means that -l together with -c lists just the named codecs, and
    // that a wrong name stops the program before anything is timed.
    const codec_list codecs = select_codecs(o.codec_names);
    if (o.list) {
        for (const auto& c : codecs) std::cout << c->name() << "\t" << c->label() << "\n";
        return 0;
    }
    if (o.cpu) pin_to_cpu(*o.cpu);

    std::ofstream tsv;
    // The file is opened before the first measurement, so a bad path fails at once and not after a
    // long run.
    if (!o.tsv_path.empty()) {
        tsv.open(o.tsv_path);
        if (!tsv) {
            std::cerr << "slotpack-bench: cannot write " << o.tsv_path << "\n";
            return 1;
        }
        print_tsv_header(tsv);
    }

    std::cout << "Single thread" << (o.cpu ? ", pinned to CPU " + std::to_string(*o.cpu) : "")
              << "; best and median of " << o.settings.runs << " runs of at least "
              << o.settings.min_seconds << " s; MB/s = 10^6 bytes of original data per second; "
              << "blocks at page offsets " << o.where.input << " (input), " << o.where.compressed
              << " (compressed), " << o.where.output << " (output).\n\n";

    std::vector<result> all;
    for (const std::size_t block_size : o.block_sizes) {
        const std::string blocks =
            block_size == 0 ? "whole file" : block_size_name(block_size) + " blocks";
        for (const input& in : o.inputs) {
            // An empty input has no ratio or speed. The totals below leave it out of their input
            // count as well.
            if (in.data.empty()) {
                std::cerr << "slotpack-bench: " << in.name << " is empty, left out\n";
                continue;
            }
            std::cerr << in.name << " (" << blocks << ")\n";
            std::vector<result> rows = run_input(in, block_size, codecs, o.where, o.settings);
            print_table(
                std::cout,
                "### " + in.name + ", " + std::to_string(in.data.size()) + " bytes, " + blocks,
                rows);
            // Flushing after each input shows its table while the next one is still being
            // measured.
            std::cout.flush();
            if (tsv.is_open()) print_tsv_rows(tsv, "input", rows);
            all.insert(all.end(), rows.begin(), rows.end());
        }
    }

    bool failed = false;
    int repeated = 0;
    int runs = 0;
    for (const result& r : all) {
        // Only a failed codec makes the exit status 1; a skipped one does not.
        failed |= r.status == outcome::failed;
        repeated += r.compress.repeated + r.decompress.repeated;
        // A successful result stands for one compression and one decompression timing, so 5 runs
        // per figure add 10.
        runs += r.status == outcome::ok ? 2 * o.settings.runs : 0;
    }
    for (const std::size_t block_size : o.block_sizes) {
        // Results of all block sizes share one list, and aggregate picks out those of this size.
        const std::vector<result> totals = aggregate(all, block_size);
        std::size_t inputs = 0;
        std::size_t bytes = 0;
        for (const input& in : o.inputs) {
            inputs += !in.data.empty();
            bytes += in.data.size();
        }
        const std::string blocks =
            block_size == 0 ? "whole files" : block_size_name(block_size) + " blocks";
        print_table(std::cout,
                    "## All inputs, " + blocks + ": " + std::to_string(inputs) + " inputs, " +
                        std::to_string(bytes) + " bytes",
                    totals);
        if (tsv.is_open()) print_tsv_rows(tsv, "total", totals);
    }
    std::cout << "Runs taken again because the thread was preempted: " << repeated << " (besides "
              << runs << " counted).\n";
    if (failed) std::cerr << "slotpack-bench: some codec FAILED, see the tables\n";
    return failed ? 1 : 0;
}
