// The tool's levels: -1 to -9 and --level N wherever they stand (the last one counts),
// --fast-decode, every level's output decoded by -d, and levels out of range refused before any
// file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "data.h"
#include "tool_runner.h"

namespace slotpack::test {
namespace {
namespace fs = std::filesystem;

// The frame that the tool writes to standard output with `arguments` before the file "data".
std::string frame_of(const scratch_folder& f, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-q", "-c"});
    arguments.push_back("data");
    const run_result r = run_tool(f, arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(ToolLevels, EachLevelWritesItsFrameAndDecodes) {
    scratch_folder f;
    bytes data;
    for (const auto& file : corpus_files())
        if (file.filename() == "book1" || file.filename() == "obj2") append(data, read_file(file));
    write_file(f / "data", data);
    const std::string original(data.begin(), data.end());

    std::vector<std::size_t> sizes;
    for (int level = 1; level <= 9; ++level) {
        const std::string dash = std::string(1, '-').append(std::to_string(level));
        const std::string frame = frame_of(f, {dash});
        EXPECT_EQ(frame_of(f, {"--level", std::to_string(level)}), frame);
        EXPECT_EQ(frame_of(f, {"-9", "--level", "1", dash}), frame) << "the last one counts";
        sizes.push_back(frame.size());
        const std::string fast = frame_of(f, {dash, "--fast-decode"});
        EXPECT_GT(fast.size(), frame.size()) << dash;
        for (const std::string* written : {&frame, &fast}) {
            write_file(f / "data.slp", bytes(written->begin(), written->end()));
            const run_result back = run_tool(f, {"-d", "-c", "data.slp"});
            EXPECT_EQ(back.status, 0) << back.err;
            EXPECT_TRUE(back.out == original) << dash;
        }
    }
    // Each level weighs its choices by rules of thumb: on some data a level is a few bytes larger
    // than the one below it.
    EXPECT_LT(sizes[8], sizes[4]);
    EXPECT_LT(sizes[4], sizes[0]);
    // The default is level 1; a level after the file and one joined to another flag count too.
    EXPECT_EQ(frame_of(f, {}), frame_of(f, {"-1"}));
    const run_result after = run_tool(f, {"-q", "-c", "data", "-9"});
    EXPECT_EQ(after.out, frame_of(f, {"-9"}));
    const run_result joined = run_tool(f, {"-q", "-9c", "data"});
    EXPECT_EQ(joined.out, frame_of(f, {"-9"}));
}

TEST(ToolLevels, TheListingIsTheSameAtEveryLevel) {
    // The frame does not record the level: -l shows sizes and checks only.
    scratch_folder f;
    write_file(f / "data", varied(300000, 4));
    ASSERT_EQ(run_tool(f, {"-q", "-o", "one.slp", "data"}).status, 0);
    ASSERT_EQ(run_tool(f, {"-q", "-9", "-o", "nine.slp", "data"}).status, 0);
    const run_result one = run_tool(f, {"-l", "one.slp"});
    const run_result nine = run_tool(f, {"-l", "nine.slp"});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(nine.status, 0);
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')), nine.out.substr(0, nine.out.find('\n')));
    EXPECT_EQ(one.out.substr(one.out.rfind("1M")), "1M      CS  one.slp\n");
    EXPECT_EQ(nine.out.substr(nine.out.rfind("1M")), "1M      CS  nine.slp\n");
}

TEST(ToolLevels, OutOfRangeIsRefusedBeforeAnyFileIsTouched) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-0", "data"},
                                               {"-10", "data"},
                                               {"data", "-12"},
                                               {"--level", "0", "data"},
                                               {"--level", "10", "data"},
                                               {"--level", "x", "data"}}) {
        scratch_folder f;
        write_file(f / "data", varied(1000, 1));
        const run_result r = run_tool(f, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err, "") << args[0];
        EXPECT_EQ(f.names(), std::vector<std::string>{"data"}) << args[0];
    }
    scratch_folder f;
    write_file(f / "data", varied(1000, 1));
    const run_result r = run_tool(f, {"-0", "data"});
    EXPECT_EQ(r.err, "slotpack: -0: the level must be 1 to 9\n");
    // After --, a dash and a digit is a file name.
    const run_result named = run_tool(f, {"-q", "--", "-9"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err.substr(0, 23), "slotpack: -9: cannot op");
}

}  // namespace
}  // namespace slotpack::test
