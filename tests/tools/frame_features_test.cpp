// The tool's seek index, byte ranges and listing, and its behaviour when memory runs out on any
// thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xxhash.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "random.h"
#include "tool_runner.h"

namespace slotpack::test {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t SMALL_BLOCK = 64 << 10;

// A repeated phrase with a quarter of its bytes replaced by noise.
bytes noisy_text(std::size_t size, std::uint64_t seed) {
    random_stream random(seed);
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = random.below(4) == 0 ? random.byte()
                                       : static_cast<std::uint8_t>("range of bytes "[i % 15]);
    return data;
}

std::string text(const bytes& data, std::size_t from, std::size_t length) {
    return std::string(data.begin() + static_cast<long>(from),
                       data.begin() + static_cast<long>(from + length));
}

TEST(Range, ThroughTheIndexAndWithout) {
    scratch_folder f;
    const bytes data = noisy_text(9 * SMALL_BLOCK + 1234, 1);
    ASSERT_EQ(data.size(), 591058u);
    write_file(f / "data", data);
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "data"}).status, 0);
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "--no-index", "-o", "plain.slp", "data"}).status, 0);
    EXPECT_LT(fs::file_size(f / "plain.slp"), fs::file_size(f / "data.slp"));

    struct range_case {
        const char* range;
        std::size_t from, length;
    };
    const range_case cases[] = {
        {"70000:1000", 70000, 1000},
        {"64K:1K", 64 << 10, 1 << 10},
        {"0:0", 0, 0},
        {"0:591058", 0, data.size()},
        {"65535:2", 65535, 2},
        {"591057:1", data.size() - 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        run_result r = run_tool(f, {"-d", "-c", "--range", c.range, "data.slp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == text(data, c.from, c.length));
        // Without an index the tool says so and decodes from the start.
        r = run_tool(f, {"-d", "-c", "-T2", "--range", c.range, "plain.slp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "slotpack: plain.slp: no seek index, decoding from the start\n");
        EXPECT_TRUE(r.out == text(data, c.from, c.length));
        r = run_tool(f, {"-d", "-c", "-q", "--range", c.range}, "plain.slp");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == text(data, c.from, c.length));
    }
    // Into a file, by the usual names; past the end is an error that leaves nothing.
    fs::remove(f / "data");
    ASSERT_EQ(run_tool(f, {"-d", "--range", "1K:2K", "data.slp"}).status, 0);
    EXPECT_TRUE(read_file(f / "data") == bytes(data.begin() + 1024, data.begin() + 3072));
    fs::remove(f / "data");
    for (const char* file : {"data.slp", "plain.slp"}) {
        const run_result r = run_tool(f, {"-d", "-q", "--range", "591058:1", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  std::string("slotpack: ") + file + ": range past the end of the content\n");
    }
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data.slp", "plain.slp"}));
    for (const char* bad : {"12", "1:2:3", "x:1", "1:", "1T:1", "18446744073709551615:1"})
        EXPECT_EQ(run_tool(f, {"-d", "-c", "--range", bad, "data.slp"}).status, 1) << bad;
    EXPECT_EQ(run_tool(f, {"-c", "--range", "0:1", "data.slp"}).status, 1);
}

// A range past the end writes nothing, with an index or without, from a file or a pipe; an
// empty range text is refused; a range whose end is beyond 64 bits is past the end.
TEST(Range, PastTheEndWritesNothing) {
    scratch_folder f;
    const bytes data = noisy_text(3 * SMALL_BLOCK + 10, 4);
    write_file(f / "data", data);
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "data"}).status, 0);
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "--no-index", "-o", "plain.slp", "data"}).status, 0);
    const std::string past = ": range past the end of the content\n";
    for (const char* range : {"1000:196600", "0:18446744073709551615", "5:18446744073709551615",
                              "99999999999999999999:1"}) {
        SCOPED_TRACE(range);
        for (const char* file : {"data.slp", "plain.slp"}) {
            run_result r = run_tool(f, {"-d", "-c", "-q", "--range", range, file});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "") << file;
            EXPECT_EQ(r.err, std::string("slotpack: ") + file + past);
            r = run_tool(f, {"-d", "-c", "-q", "--range", range}, file);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "") << file << " from a pipe";
            EXPECT_EQ(r.err, "slotpack: (stdin)" + past);
        }
    }
    const run_result r = run_tool(f, {"-d", "-c", "--range", "", "data.slp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "slotpack: --range '': expected OFFSET:LENGTH\n");
}

// A seek index that passes its own check but not the sizes of its blocks: -l gives the sizes
// that the blocks have, or an error, never the index's.
TEST(List, TheSizesOfTheBlocksNotOfTheIndex) {
    scratch_folder f;
    const bytes data = noisy_text(3 * SMALL_BLOCK + 10, 5);
    write_file(f / "data", data);
    // From a pipe: the header states no content size that the index would have to meet.
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "-c"}, "data", "data.slp").status, 0);
    bytes file = read_file(f / "data.slp");
    const std::size_t payload = file.size() - (4 * 8 + 13);
    std::uint32_t size;
    std::memcpy(&size, &file[payload + 4], 4);
    size += 100;  // the first block's decompressed size
    std::memcpy(&file[payload + 4], &size, 4);
    const std::uint32_t check = XXH32(&file[payload], 4 * 8 + 5, 0);
    std::memcpy(&file[payload + 4 * 8 + 5], &check, 4);
    write_file(f / "crafted.slp", file);
    const run_result r = run_tool(f, {"-l", "crafted.slp"});
    if (r.status == 0) {
        char row[64];
        std::snprintf(row, sizeof row, "%14llu %14llu", static_cast<unsigned long long>(file.size()),
                      static_cast<unsigned long long>(data.size()));
        EXPECT_NE(r.out.find(row), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.err, "slotpack: crafted.slp: corrupt seek index\n");
    }
    EXPECT_EQ(run_tool(f, {"-t", "crafted.slp"}).status, 1);
}

// The examples of docs/frame-format.md are the bytes that the tool writes: each hex listing
// (two-digit groups at the start of its lines) against the command that the text above it
// names.
TEST(FormatDoc, ExamplesAreWhatTheToolWrites) {
    std::ifstream doc(SLOTPACK_FORMAT_DOC);
    ASSERT_TRUE(doc) << SLOTPACK_FORMAT_DOC;
    std::vector<std::pair<std::string, std::string>> examples;  // the text above, the bytes
    std::string line, above;  // the paragraph above
    bool listing = false, new_paragraph = true;
    while (std::getline(doc, line)) {
        if (line.rfind("```", 0) == 0) {
            listing = !listing;
            if (listing) examples.push_back({above, {}});
            continue;
        }
        if (!listing) {
            if (line.empty()) {
                new_paragraph = true;
            } else {
                above = new_paragraph ? line : above + " " + line;
                new_paragraph = false;
            }
            continue;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word && word.size() == 2 &&
               word.find_first_not_of("0123456789abcdef") == std::string::npos)
            examples.back().second.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    }
    scratch_folder f;
    write_file(f / "empty", bytes{});
    write_file(f / "x", bytes{'x'});
    const struct {
        const char* text;  // how the example's text begins
        const char* command;
    } cases[] = {
        {"The frame of an empty regular file", "\"$SLOTPACK\" --no-index -c empty"},
        {"The byte `x` from a pipe with `--block-check`", "printf x | \"$SLOTPACK\" --block-check"},
        {"The byte `x` in a regular file", "\"$SLOTPACK\" -c x"},
    };
    std::size_t found = 0;
    for (const auto& [text, written] : examples) {
        for (const auto& c : cases) {
            if (text.rfind(c.text, 0) != 0) continue;
            ++found;
            SCOPED_TRACE(c.text);
            const run_result r = run_shell(f, c.command);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, written);
            EXPECT_NE(text.find(std::to_string(written.size()) + " bytes"), std::string::npos)
                << "the text names another size than the listing's " << written.size();
        }
    }
    EXPECT_EQ(found, std::size(cases));
}

// The listing is the same from the index, from the walk over the headers, and from a pipe;
// only the compressed size tells the index bytes.
TEST(List, IndexAndWalkAgree) {
    scratch_folder f;
    write_file(f / "a", noisy_text(5 * SMALL_BLOCK + 3, 2));
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "a"}).status, 0);
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "--no-index", "-o", "b.slp", "a"}).status, 0);
    // The row after its first column, with the name left out.
    const auto rest_of = [](const run_result& r) {
        const std::string row = r.out.substr(r.out.find('\n') + 1);
        return row.substr(14, row.rfind("  ") - 14);
    };
    const run_result indexed = run_tool(f, {"-l", "a.slp"});
    const run_result walked = run_tool(f, {"-l", "b.slp"});
    const run_result piped = run_tool(f, {"-l"}, "a.slp");
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    ASSERT_EQ(walked.status, 0) << walked.err;
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::size_t index_bytes = 8 + 6 * 8 + 13;
    EXPECT_EQ(fs::file_size(f / "a.slp"), fs::file_size(f / "b.slp") + index_bytes);
    char row[200];
    std::snprintf(row, sizeof row, "\n%14llu %14llu",
                  static_cast<unsigned long long>(fs::file_size(f / "a.slp")),
                  static_cast<unsigned long long>(5 * SMALL_BLOCK + 3));
    EXPECT_NE(indexed.out.find(row), std::string::npos) << indexed.out;
    EXPECT_NE(piped.out.find(row), std::string::npos) << piped.out;
    std::snprintf(row, sizeof row, "\n%14llu %14llu",
                  static_cast<unsigned long long>(fs::file_size(f / "b.slp")),
                  static_cast<unsigned long long>(5 * SMALL_BLOCK + 3));
    EXPECT_NE(walked.out.find(row), std::string::npos) << walked.out;
    EXPECT_EQ(rest_of(indexed).substr(15 + 8), rest_of(walked).substr(15 + 8));
    EXPECT_EQ(rest_of(piped), rest_of(indexed));

    // Many small frames, each with its index: listed at once, decoded alike on any thread count.
    bytes many;
    write_file(f / "x", bytes{'x'});
    ASSERT_EQ(run_tool(f, {"-q", "x"}).status, 0);
    const bytes one = read_file(f / "x.slp");
    for (int i = 0; i < 3000; ++i) many.insert(many.end(), one.begin(), one.end());
    write_file(f / "many.slp", many);
    run_result r = run_tool(f, {"-l", "many.slp"});
    EXPECT_NE(r.out.find("(3000 frames)"), std::string::npos) << r.out;
    for (const char* threads : {"-T1", "-T8"}) {
        r = run_tool(f, {"-d", "-c", threads, "many.slp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(3000, 'x'));
    }
}

// Runs the tool in `folder` with its address space limited to `limit` bytes; standard output
// goes nowhere, standard error is collected.
run_result run_limited(const scratch_folder& folder, const std::vector<std::string>& arguments,
                       rlim_t limit) {
    const fs::path err = folder / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || errors < 0) _exit(126);
        dup2(null, 1);
        dup2(errors, 2);
        const rlimit memory{limit, limit};
        if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(SLOTPACK_TOOL_PATH)};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const bytes text = read_file(err);
    result.err.assign(text.begin(), text.end());
    fs::remove(err);
    return result;
}

// Out of memory on any thread, and in -b, is a message and exit status 1, with nothing left
// behind: never an abort.
TEST(Memory, ShortageIsAnErrorOnEveryThreadCount) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address space limit";
#endif
    scratch_folder f;
    {
        // 1 GiB of zeros that take no room on disk.
        const int fd = open((f / "data").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
        close(fd);
    }
    constexpr rlim_t LIMIT = rlim_t{200} << 20;
    for (const char* threads : {"-T1", "-T2", "-T4"}) {
        SCOPED_TRACE(threads);
        const run_result r = run_limited(f, {"-q", threads, "-B", "64M", "data"}, LIMIT);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "slotpack: data: out of memory\n");
        EXPECT_EQ(f.names(), std::vector<std::string>{"data"});
    }
    const run_result bench = run_limited(f, {"-b", "-T2", "data"}, LIMIT);
    EXPECT_EQ(bench.status, 1);
    EXPECT_NE(bench.err.find("slotpack: data: out of memory\n"), std::string::npos) << bench.err;

    // Decompression of big blocks: written without a limit, read under one.
    {
        const int fd = open((f / "small").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{256} << 20), 0);
        close(fd);
    }
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64M", "small"}).status, 0);
    fs::remove(f / "small");
    // A file is decoded where it lies in memory, so only the decoded blocks take room: two of
    // them are more than this limit allows.
    constexpr rlim_t DECODE_LIMIT = rlim_t{100} << 20;
    for (const char* threads : {"-T1", "-T3"}) {
        SCOPED_TRACE(threads);
        const run_result r = run_limited(f, {"-d", "-q", threads, "small.slp"}, DECODE_LIMIT);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "slotpack: small.slp: out of memory\n");
        EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "small.slp"}));
    }
}

}  // namespace
}  // namespace slotpack::test
