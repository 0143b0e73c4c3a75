// slotpack: compresses and decompresses files and streams in slotpack frames.
#include <slotpack/frame.h>
#include <slotpack/version.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_mode.h"
#include "files.h"
#include "progress.h"
#include "streams.h"
#include "walk.h"

namespace slotpack::tool {
namespace {

const std::string SUFFIX = ".slp";

enum class mode { compress, decompress, test, list, benchmark };

// Filled by the command line parser in main; run then settles the file list, and process reads the
// rest for each file.
struct options {
    mode what = mode::compress;
    bool to_stdout = false;
    // Empty when not given; "-" means standard output, like to_stdout.
    std::string output;
    bool remove_source = false;
    bool force = false;
    // 0 leaves the count to default_threads.
    unsigned threads = 0;
    std::uint32_t block_size = FRAME_DEFAULT_BLOCK_SIZE;
    int level = 1;
    bool fast_decode = false;
    bool no_check = false;
    bool block_check = false;
    bool no_index = false;
    std::optional<byte_range> range;
    bool quiet = false;
    bool verbose = false;
    bool recursive = false;
    std::vector<std::string> files;
};

// Messages go to standard error, since standard output may be carrying the data.
void report(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "slotpack: %s: %s\n", name.c_str(), message.c_str());
}

std::string display_name(const std::string& file) { return file == "-" ? "(stdin)" : file; }

// The lengths are compared first: without that, the subtraction would wrap round for a text
// shorter than the tail.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "64K", "1M", "1MiB", "65536": a block size in bytes, or nothing.
std::optional<std::uint32_t> parse_size(std::string text) {
    std::uint64_t unit = 1;
    // "iB" has to come before "B": cutting only the B from "1MiB" would leave "1Mi", which is
    // refused below.
    for (const char* tail : {"iB", "B"})
        if (ends_with(text, tail)) {
            text.resize(text.size() - std::string(tail).size());
            break;
        }
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1 << 10;
    if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1 << 20;
    if (unit != 1) text.pop_back();
    // Nine digits at most keep std::stoull from throwing and the product within 64 bits. A unit
    // without a number, such as "K", is empty by now and refused.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::uint64_t size = std::stoull(text) * unit;
    if (size > FRAME_MAX_BLOCK_SIZE) return std::nullopt;
    return static_cast<std::uint32_t>(size);
}

// "4096", "64K", "1M", "2G": a byte count with an optional binary suffix, or nothing. A count
// beyond 64 bits stands for the largest: as an offset or length it is past any content.
std::optional<std::uint64_t> parse_count(std::string text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        const std::string units = "KMG";
        const auto at = units.find(static_cast<char>(std::toupper(text.back())));
        if (at != std::string::npos) {
            // K, M and G are found at 0, 1 and 2, giving shifts of 10, 20 and 30: "2G" is 2 * 2^30
            // = 2147483648.
            unit = std::uint64_t{1} << (10 * (at + 1));
            text.pop_back();
        }
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t count = 0;
    for (const char digit : text) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        // Tests before multiplying whether count * 10 + d would pass 64 bits, as wrapping would
        // turn a huge offset into a small one. The digits were checked above, so returning early
        // skips no bad character.
        if (count > (UINT64_MAX - d) / 10) return UINT64_MAX;
        count = count * 10 + d;
    }
    return count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
}

// "OFFSET:LENGTH", each a byte count; an end beyond 64 bits is past the end of any content.
std::optional<byte_range> parse_range(const std::string& text) {
    // Splits at the first colon; a second one ends up in the length and fails there as a
    // non-digit. Both sides must hold a number: "64K:1M" gives 65536 and 1048576, while "64K:"
    // gives nothing.
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto offset = parse_count(text.substr(0, colon));
    const auto length = parse_count(text.substr(colon + 1));
    if (!offset || !length) return std::nullopt;
    return byte_range{*offset, *length};
}

// Where a file's result goes: standard output, a named file, or nothing.
struct destination {
    bool to_stdout = false;
    std::string path;  // empty for standard output or none
};

// The first rule that fits wins: a mode without output, then -c, -o, standard input, and last a
// name made from the source's. Compressing "a" gives "a.slp" and decompressing "a.slp" gives "a";
// a name that cannot be made throws tool_error.
destination destination_for(const options& o, const std::string& file) {
    if (o.what == mode::test || o.what == mode::list) return {};  // they write no file
    if (o.to_stdout) return {true, {}};
    if (!o.output.empty())
        return o.output == "-" ? destination{true, {}} : destination{false, o.output};
    if (file == "-") return {true, {}};
    if (o.what == mode::compress) return {false, file + SUFFIX};
    // A name that is only the suffix, alone or after a slash, would leave no file name once it is
    // cut: "dir/.slp" would become "dir/".
    if (!ends_with(file, SUFFIX) || file.size() == SUFFIX.size() || ends_with(file, "/" + SUFFIX))
        throw tool_error("unknown suffix, expected " + SUFFIX + " (use -o or -c)");
    return {false, file.substr(0, file.size() - SUFFIX.size())};
}

void print_list_header() {
    std::printf("%14s %14s %7s %6s %7s  %s\n", "compressed", "original", "ratio", "block", "checks",
                "name");
}

void print_list_row(const frame_summary& f, const std::string& name) {
    // C stands for a content checksum, B for block checksums and S for a stored content size; a
    // dash keeps the column from being blank.
    std::string checks;
    if (f.content_checksum) checks += "C";
    if (f.block_checksums) checks += "B";
    if (f.content_size) checks += "S";
    if (checks.empty()) checks = "-";
    const double ratio = f.compressed == 0
                             ? 0.0
                             : static_cast<double>(f.original) / static_cast<double>(f.compressed);
    // 65536 prints as 64K and 1048576 as 1M.
    std::string block = f.block_size >= (1u << 20) ? std::to_string(f.block_size >> 20) + "M"
                                                   : std::to_string(f.block_size >> 10) + "K";
    std::printf("%14llu %14llu %7.3f %6s %7s  %s", static_cast<unsigned long long>(f.compressed),
                static_cast<unsigned long long>(f.original), ratio, block.c_str(), checks.c_str(),
                name.c_str());
    if (f.frames > 1) std::printf(" (%llu frames)", static_cast<unsigned long long>(f.frames));
    std::printf("\n");
}

// The listing, the test lines and the benchmark's table are what those modes give: one that
// cannot be written is a failure like any other.
void flush_standard_output() {
    // printf may only fill a buffer, so a full disk can go unnoticed until the flush; ferror also
    // catches an earlier write that failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw tool_error(std::string("write error: ") + std::strerror(errno));
}

// A standard stream that is not open is opened on /dev/null the wrong way round: using it fails
// as it would have, and no file that the tool opens takes its number.
void hold_standard_streams() {
    // Goes upwards because open gives the lowest free number: with 0 settled before 1 is looked
    // at, the number opened is fd itself.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);  // the lowest free number: fd
}

// One worker for every CPU that this process may run on (its affinity mask, as nproc counts),
// which under taskset or a container's limit is fewer than the machine has.
unsigned default_threads() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    // hardware_concurrency returns 0 when it cannot tell, so the result is kept at 1 or more.
    return std::max(1u, std::thread::hardware_concurrency());  // more CPUs than a cpu_set_t holds
}

// Does the work for one file; throws tool_error on failure.
void process(const options& o, const std::string& file) {
    // Settled before the input is opened, so a wrong suffix is reported without touching any file.
    const destination target = destination_for(o, file);
    input_file in(file, o.force);
    const bool reads_frames = o.what != mode::compress;
    if (reads_frames && in.is_terminal() && !o.force)
        throw tool_error("refusing to read compressed data from a terminal (use -f to force)");

    // Listing ends here, as it needs neither an output nor threads. Flushing after each row lets a
    // failed write be reported with the file whose row it was.
    if (o.what == mode::list) {
        const frame_summary summary = list_stream(in);
        print_list_row(summary, display_name(file));
        flush_standard_output();
        return;
    }

    std::unique_ptr<output_file> out;
    if (o.what == mode::test) {
        out = output_file::discard();
    } else if (target.to_stdout) {
        out = output_file::standard_output();
        if (o.what == mode::compress && out->is_terminal() && !o.force)
            throw tool_error("refusing to write compressed data to a terminal (use -f to force)");
    } else {
        // Compares the files themselves, not their names, and does so before the output is
        // created: with -f, commit would otherwise rename the new file over the source.
        if (!in.is_stdin() && same_file(in.status(), target.path))
            throw tool_error("input and output are the same file");
        // From here on an exception destroys out uncommitted, which removes the temporary file and
        // leaves the final name as it was. Standard input passes null, so no owner, permissions or
        // times are copied from it.
        out = output_file::create(target.path, o.force, in.is_stdin() ? nullptr : &in.status());
    }

    const unsigned threads = o.threads != 0 ? o.threads : default_threads();
    // Not on a terminal that receives the data itself.
    const bool shows_progress = !o.quiet && stderr_is_terminal() && !out->is_terminal();
    // The total is passed as 0 when the size is not known in advance, as for a pipe.
    progress_line progress(shows_progress, display_name(file), in.is_regular() ? in.size() : 0,
                           o.what == mode::compress);
    stream_totals totals;
    if (o.what == mode::compress) {
        // Some options say what to leave out while the settings say what to include, so no_check
        // and no_index are inverted.
        compress_settings settings;
        settings.threads = threads;
        settings.block_size = o.block_size;
        settings.content_checksum = !o.no_check;
        settings.block_checksum = o.block_check;
        settings.seek_index = !o.no_index;
        settings.level = o.level;
        settings.fast_decode = o.fast_decode;
        totals = compress_stream(in, *out, settings, progress);
    } else if (o.range) {
        totals = decompress_range(in, *out, *o.range, threads, o.quiet, display_name(file));
    } else {
        totals = decompress_stream(in, *out, threads, progress);
    }
    // A source is only removed once its output is durable, its bytes and its name on the disk,
    // not just under its final name.
    const bool removes = o.remove_source && !in.is_stdin() && !target.path.empty();
    // Has to come before the unlink: if it throws, the source is still there. If the unlink then
    // fails, the finished output stays and the file is reported as failed.
    out->commit(removes);
    progress.clear();
    if (removes && unlink(file.c_str()) != 0)
        throw tool_error("cannot remove the source: " + std::string(std::strerror(errno)));

    if (o.what == mode::test) {
        if (!o.quiet) {
            std::printf("%s: OK\n", display_name(file).c_str());
            flush_standard_output();
        }
    } else if (o.verbose) {
        // Read and written swap roles between the two directions, so the sizes are named by
        // content here. The ratio is original over compressed either way: packing 1000 bytes into
        // 250 prints 4.000, and so does unpacking them.
        const std::uint64_t original = o.what == mode::compress ? totals.read : totals.written;
        const std::uint64_t compressed = o.what == mode::compress ? totals.written : totals.read;
        std::fprintf(
            stderr, "%s: %llu -> %llu bytes, ratio %.3f%s%s\n", display_name(file).c_str(),
            static_cast<unsigned long long>(o.what == mode::compress ? original : compressed),
            static_cast<unsigned long long>(o.what == mode::compress ? compressed : original),
            compressed == 0 ? 0.0 : static_cast<double>(original) / static_cast<double>(compressed),
            target.path.empty() ? "" : ", written to ", target.path.c_str());
    }
}

// Returns the exit status, 0 when everything worked and 1 otherwise. Conflicting options are
// refused before any file is opened; in the loop at the end, a failure is noted in ok and the
// remaining files still get their turn.
int run(options& o) {
    // Done before -r expands the folders, so a tree with no files to work on is not mistaken for a
    // request to read standard input.
    if (o.files.empty()) o.files.push_back("-");
    // -c together with "-o -" is accepted, as both name standard output.
    if (o.to_stdout && !o.output.empty() && o.output != "-") {
        std::fprintf(stderr, "slotpack: -c and -o %s name two different outputs; give one\n",
                     o.output.c_str());
        return 1;
    }
    if (!o.output.empty() && o.files.size() > 1) {
        std::fprintf(stderr, "slotpack: -o names one output; give one input file\n");
        return 1;
    }
    // A single folder may expand to many files, which the count tested above does not show yet.
    if (!o.output.empty() && o.recursive) {
        std::fprintf(stderr, "slotpack: -o names one output; it cannot go with -r\n");
        return 1;
    }
    bool ok = true;
    if (o.recursive) {
        walk_rules rules;
        rules.suffix = SUFFIX;
        // Benchmarking starts from original files, so it walks folders by the same rule as
        // compression.
        rules.compressing = o.what == mode::compress || o.what == mode::benchmark;
        rules.verbose = o.verbose;
        // A problem reported during the walk makes the final status 1, yet the files that were
        // found are still worked on.
        o.files =
            expand_folders(o.files, rules, [&](const std::string& name, const std::string& why) {
                report(name, why);
                ok = false;
            });
        if (o.files.empty()) return ok ? 0 : 1;
    }
    if (o.what == mode::benchmark) {
        const unsigned all = o.threads != 0 ? o.threads : default_threads();
        frame_options options;
        options.block_size = o.block_size;
        options.level = o.level;
        options.fast_decode = o.fast_decode;
        // The benchmark is the left operand so that it runs even when the walk has already cleared
        // ok; the other way round, && would skip it.
        ok = run_benchmark(o.files, options, all) && ok;
        // main does not catch tool_error, so a failed flush has to be caught and reported here.
        try {
            flush_standard_output();
        } catch (const tool_error& e) {
            report("(stdout)", e.what());
            ok = false;
        }
        return ok ? 0 : 1;
    }
    // Has to precede the loop, since that is where temporary files get created.
    install_signal_cleanup();
    if (o.what == mode::list) print_list_header();
    for (const auto& file : o.files) {
        try {
            process(o, file);
        } catch (const tool_error& e) {
            // Pushes out rows and OK lines still in the buffer, so that they come before the
            // message when both streams go to the same place.
            std::fflush(stdout);
            report(display_name(file), e.what());
            ok = false;
        } catch (const std::bad_alloc&) {
            // Running out of memory fails this file alone: unwinding has destroyed its input,
            // output and progress line before the next file starts.
            report(display_name(file), "out of memory");
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

// The names under which the tool decompresses by default, as its links are installed:
// `unslotpack` is slotpack -d, `slotpackcat` slotpack -dc.
std::vector<std::string> implied_arguments(const char* program) {
    std::string name = program == nullptr ? "" : program;
    // Only the last path component counts, so "bin/unslotpack" is taken as "unslotpack"; a name
    // without a slash is left whole.
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name == "unslotpack") return {"-d"};
    if (name == "slotpackcat") return {"-d", "-c"};
    return {};
}

}  // namespace
}  // namespace slotpack::tool

int main(int argc, char** argv) {
    using namespace slotpack::tool;
    // Has to run before any file is opened: a file that got number 0 or 1 would be taken for a
    // standard stream by is_stdin or is_stdout.
    hold_standard_streams();
    // The implied options go first, as if typed; the user's own follow them.
    std::vector<std::string> implied = implied_arguments(argc > 0 ? argv[0] : nullptr);
    // Holds pointers into argv and into the strings of implied, so both vectors have to live until
    // parsing is done.
    std::vector<char*> arguments(argv, argv + argc);
    if (argc > 0 && !implied.empty()) {
        // Inserting at 1 + i keeps the program name first and the options in order: "slotpackcat
        // x" becomes "slotpackcat -d -c x".
        for (std::size_t i = 0; i < implied.size(); ++i)
            arguments.insert(arguments.begin() + 1 + static_cast<std::ptrdiff_t>(i),
                             implied[i].data());
        argc = static_cast<int>(arguments.size());
        argv = arguments.data();
    }
    options o;
    std::string block_size;
    CLI::App app(
        "slotpack: compresses FILEs to FILE" + SUFFIX + ", or standard input to standard output.",
        "slotpack");
    app.set_version_flag("-V,--version", std::string("slotpack ") + SLOTPACK_VERSION_STRING);
    bool decompress_flag = false, test_flag = false, list_flag = false, bench_flag = false,
         keep_flag = false;
    auto* decompress =
        app.add_flag("-d,--decompress", decompress_flag, "decompress FILE.slp to FILE");
    auto* test = app.add_flag("-t,--test", test_flag,
                              "test the integrity of compressed files, write nothing");
    auto* list =
        app.add_flag("-l,--list", list_flag, "list sizes, ratio, block size and checks of frames");
    auto* bench =
        app.add_flag("-b,--benchmark", bench_flag,
                     "measure compression and decompression speed in memory, write nothing");
    // Each pair of modes is excluded once, so at most one of the four flags is set after parsing,
    // and the order of the tests that choose the mode does not matter.
    decompress->excludes(test)->excludes(list)->excludes(bench);
    test->excludes(list)->excludes(bench);
    list->excludes(bench);
    app.add_flag("-c,--stdout", o.to_stdout, "write to standard output");
    auto* output_option =
        app.add_option("-o,--output", o.output, "write to this file ('-': standard output)");
    auto* keep = app.add_flag("-k,--keep", keep_flag, "keep the source files (the default)");
    auto* rm = app.add_flag("--rm", o.remove_source, "remove each source file after success");
    keep->excludes(rm);
    app.add_flag("-f,--force", o.force,
                 "overwrite existing outputs; follow a symbolic link given as input; read or write "
                 "compressed data on a terminal");
    app.add_option("-T,--threads", o.threads,
                   "worker threads, 0 for one per CPU this process may use (default)")
        ->check(CLI::Range(0u, 1024u));
    auto* block_size_option = app.add_option("-B,--block-size", block_size,
                                             "block size, 64K to 64M in powers of 2 (default 1M)");
    // -1 to -9 and --level: the last one given counts, wherever it stands.
    app.add_option_function<int>(
           "--level", [&o](int level) { o.level = level; },
           "compression level, 1 (fastest, the default) to 9 (smallest); -1 ... -9 the same")
        ->check(CLI::Range(1, 9))
        ->trigger_on_parse();
    // trigger_on_parse runs each callback as its flag is met. Otherwise they would run after
    // parsing in the order of definition, and "-9 -3" would end at level 9. The empty group keeps
    // these flags out of the help.
    for (int level = 1; level <= 9; ++level) {
        app.add_flag_callback("-" + std::to_string(level), [&o, level] { o.level = level; })
            ->group("")
            ->trigger_on_parse();
    }
    app.add_flag("--fast-decode", o.fast_decode,
                 "favour decoding speed over size: no 3-byte matches (blocks a little larger)");
    app.add_flag("--no-check", o.no_check, "leave out the content checksum");
    app.add_flag("--block-check", o.block_check, "add a checksum to every block");
    app.add_flag("--no-index", o.no_index, "leave out the seek index");
    std::string range;
    auto* range_option = app.add_option("--range", range,
                   "with -d: write only bytes OFFSET to OFFSET+LENGTH of the original "
                   "(OFFSET:LENGTH, suffixes K, M, G)")
        ->needs(decompress);
    auto* quiet = app.add_flag("-q,--quiet", o.quiet, "no progress and no notes");
    auto* verbose = app.add_flag("-v,--verbose", o.verbose,
                                 "a summary line for each file; with -r, the files passed over");
    app.add_flag("-r,--recursive", o.recursive,
                 "work on every regular file under the folders given (when compressing, files "
                 "already ending in " +
                     SUFFIX + " are passed over; otherwise only those)");
    quiet->excludes(verbose);
    app.add_option("FILE", o.files, "files to work on; '-' or none: standard input");
    app.allow_extras(false);

    // -1 to -9 are flags; any other dash and digits is a level out of range, not a file name.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string arg = argv[i];
        // Catches -0, -10 or -12 but lets -1 to -9 through. The parser allows short flags to be
        // joined, so -12 would otherwise be read as -1 and then -2, and set level 2.
        if (arg.size() >= 2 && arg[0] == '-' &&
            arg.find_first_not_of("0123456789", 1) == std::string::npos &&
            !(arg.size() == 2 && arg[1] != '0')) {
            std::fprintf(stderr, "slotpack: %s: the level must be 1 to 9\n", arg.c_str());
            return 1;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, version or error text. It gives 0 for help and version; the
        // parser's various error codes all become 1.
        return app.exit(e) == 0 ? 0 : 1;
    }
    if (decompress_flag) o.what = mode::decompress;
    if (test_flag) o.what = mode::test;
    if (list_flag) o.what = mode::list;
    if (bench_flag) o.what = mode::benchmark;
    // An empty output counts as not given in run and destination_for, so count() is needed to tell
    // -o '' from no -o at all.
    if (output_option->count() > 0 && o.output.empty()) {
        std::fprintf(stderr, "slotpack: -o '': the output needs a name\n");
        return 1;
    }
    if (block_size_option->count() > 0) {
        const auto size = parse_size(block_size);
        // parse_size lets through sizes such as 100 or 3M, which are too small or not a power of
        // two; the frame's own rule refuses them here.
        if (!size || !slotpack::frame_block_size_ok(*size)) {
            std::fprintf(stderr, "slotpack: -B %s: block size must be %s\n",
                         block_size.empty() ? "''" : block_size.c_str(),
                         slotpack::FRAME_BLOCK_SIZE_RULE);
            return 1;
        }
        o.block_size = *size;
    }
    // Testing count() makes --range '' an error, where testing the string for emptiness would
    // ignore it and write the whole content.
    if (range_option->count() > 0) {
        o.range = parse_range(range);
        if (!o.range) {
            std::fprintf(stderr, "slotpack: --range %s: expected OFFSET:LENGTH\n",
                         range.empty() ? "''" : range.c_str());
            return 1;
        }
    }
    return run(o);
}
