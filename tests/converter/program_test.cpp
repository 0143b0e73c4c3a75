// The bitconv program, run in a fresh directory: its files, its messages and its exit status.
//
// BITCONV names the program to test (by default the one built with these tests), and
// BITCONV_RUNNER an optional program that runs it, words parted by spaces (for instance
// "wine" for bitconv.exe).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"
#include "convert.h"

namespace slotpack::test {
namespace {

namespace fs = std::filesystem;

const std::string usage_file =
    join({"To use this program create bin.txt and put there binary. Then just run it and result is "
          "in rus.txt.",
          std::string(1, '\0')});

std::vector<std::string> command_prefix() {
    std::vector<std::string> words;
    if (const char* runner = std::getenv("BITCONV_RUNNER")) {
        std::istringstream in(runner);
        for (std::string word; in >> word;) words.push_back(word);
    }
    const char* program = std::getenv("BITCONV");
    words.push_back(program != nullptr && *program != '\0' ? program : BITCONV_PROGRAM);
    return words;
}

struct outcome {
    int status;          // the exit status, or -1 when the program did not exit
    std::string output;  // what it wrote to standard output
};

// A fresh directory for each test: the program runs in `dir`; its standard output goes to a
// file beside it.
class Program : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "bitconv-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::strerror(errno);
        root = name;
        dir = root / "run";
        fs::create_directory(dir);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void write(const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    std::string read(const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The names in the directory, directories with a slash.
    std::set<std::string> listing() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
        return names;
    }

    outcome run(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> words = command_prefix();
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string out_path = (root / "stdout").string();
        const std::string err_path = (root / "stderr").string();

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0)
                ::_exit(126);
            if (file_size_limit != RLIM_INFINITY) {
                // A write past the limit then fails with EFBIG instead of ending the process.
                const rlimit limit{file_size_limit, file_size_limit};
                if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
                    ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(126);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(out_path, std::ios::binary);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    }

    fs::path root;
    fs::path dir;
    rlim_t file_size_limit = RLIM_INFINITY;  // for the files that the program writes
};

// Every case of the table through the program, with and without arguments, which it ignores.
TEST_F(Program, ConvertsTheTable) {
    for (const conversion_case& c : conversion_cases()) {
        for (const auto& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"x.txt", "--help"}}) {
            write("bin.txt", c.input);
            const outcome result = run(arguments);
            EXPECT_EQ(result.status, 0) << c.name;
            EXPECT_EQ(result.output, "") << c.name;
            EXPECT_EQ(read("rus.txt"), c.output) << c.name;
            EXPECT_EQ(listing(), (std::set<std::string>{"bin.txt", "rus.txt"})) << c.name;
        }
    }
}

TEST_F(Program, MissingInputWritesUsageAndEmptyOutput) {
    write("rus.txt", "earlier output");
    write("readme.txt", std::string(300, 'x'));
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read("readme.txt"), usage_file);
    EXPECT_EQ(usage_file.size(), 100u);
    EXPECT_EQ(read("rus.txt"), "");
    EXPECT_EQ(listing(), (std::set<std::string>{"readme.txt", "rus.txt"}));
}

TEST_F(Program, InputThatIsADirectoryIsMissing) {
    fs::create_directory(dir / "bin.txt");
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read("readme.txt"), usage_file);
    EXPECT_EQ(read("rus.txt"), "");
    EXPECT_EQ(listing(), (std::set<std::string>{"bin.txt/", "readme.txt", "rus.txt"}));
}

TEST_F(Program, UsageFileNotCreatable) {
    fs::create_directory(dir / "readme.txt");
    outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't create file readme.txt. Exit...");
    EXPECT_EQ(listing(), (std::set<std::string>{"readme.txt/"}));

    write("rus.txt", "earlier output");
    result = run({"bin.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't create file readme.txt. Exit...");
    EXPECT_EQ(read("rus.txt"), "earlier output");
    EXPECT_EQ(listing(), (std::set<std::string>{"readme.txt/", "rus.txt"}));
}

TEST_F(Program, OutputNotCreatableWithInput) {
    write("bin.txt", "01000001 ");
    fs::create_directory(dir / "rus.txt");
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't create file rus.txt. Exit...");
    EXPECT_EQ(read("bin.txt"), "01000001 ");
    EXPECT_EQ(listing(), (std::set<std::string>{"bin.txt", "rus.txt/"}));
}

TEST_F(Program, OutputNotCreatableWithoutInput) {
    fs::create_directory(dir / "rus.txt");
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't create file rus.txt. Exit...");
    EXPECT_EQ(read("readme.txt"), usage_file);
    EXPECT_EQ(listing(), (std::set<std::string>{"readme.txt", "rus.txt/"}));
}

// A full device takes no byte: the output is lost, and the program says so.
TEST_F(Program, WriteFailureIsReported) {
    write("bin.txt", "01000001 01000010 ");
    fs::create_symlink("/dev/full", dir / "rus.txt");
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't write file rus.txt. Exit...");
}

// The output stops growing after some MB: the bytes up to there are right, and the failed
// write is reported.
TEST_F(Program, WriteFailureAfterManyWritesIsReported) {
    const std::string input = generate_input(40 << 20, 11);
    const std::string expected = reference_convert(input);
    file_size_limit = 1536 * 1024 + 5;
    ASSERT_GT(expected.size(), 2 * file_size_limit);
    write("bin.txt", input);
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't write file rus.txt. Exit...");
    EXPECT_TRUE(read("rus.txt") == expected.substr(0, file_size_limit)) << "rus.txt differs";
}

// Reading the process's own memory at offset 0 fails: nothing is mapped there.
TEST_F(Program, ReadFailureIsReported) {
    fs::create_symlink("/proc/self/mem", dir / "bin.txt");
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "can't read file bin.txt. Exit...");
    EXPECT_EQ(read("rus.txt"), "");
}

// Tens of MB, many read pieces, against the reference.
TEST_F(Program, LargeInput) {
    const std::string input = generate_input(40 << 20, 2024);
    write("bin.txt", input);
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(read("rus.txt") == reference_convert(input)) << "rus.txt differs";
}

// At each boundary between two read pieces lies, a little further from it each time, a long
// group, a run of spaces, or a group that ends right there.
TEST_F(Program, PieceBoundaries) {
    constexpr std::size_t piece = bitconv::input_chunk_size;
    const std::string straddlers[] = {"1111000011110000111 ", join({"1", std::string(20, ' ')}),
                                      "01 ", "10000001   1"};
    std::string input;
    for (std::size_t boundary = 1; boundary <= 48; ++boundary) {
        const std::string& s = straddlers[boundary % 4];
        const std::size_t start = boundary * piece - (boundary / 4) % 24;
        while (input.size() + 9 <= start) input += "10110011 ";
        input.append(start - input.size(), ' ');
        input += s;
    }
    write("bin.txt", input);
    const outcome result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read("rus.txt") == reference_convert(input)) << "rus.txt differs";
}

}  // namespace
}  // namespace slotpack::test
