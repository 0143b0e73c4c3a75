// -r over folder trees, and the names under which the tool decompresses by default.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data.h"
#include "tool_runner.h"

namespace slotpack::test {
namespace {
namespace fs = std::filesystem;

// Every file under the folder, relative to it, sorted; links marked with "@".
std::vector<std::string> tree(const scratch_folder& f) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(f.path())) {
        if (entry.is_directory() && !entry.is_symlink()) continue;
        names.push_back(entry.path().lexically_relative(f.path()).string() +
                        (entry.is_symlink() ? "@" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A nested tree: files at three depths, a frame already there, a link to a file and one to a
// folder, and a pipe.
struct nested_tree {
    scratch_folder f;
    bytes one = varied(5000, 1), two = varied(70000, 2), three = varied(10, 3);
    nested_tree() {
        fs::create_directories(f / "top/sub/deep");
        write_file(f / "top/one", one);
        write_file(f / "top/sub/two", two);
        write_file(f / "top/sub/deep/three", three);
        fs::create_symlink("one", f / "top/link");
        fs::create_directory_symlink("sub", f / "top/sub-link");
        mkfifo((f / "top/pipe").c_str(), 0600);
    }
};

TEST(Recursive, CompressesEveryRegularFileAndDecompressesThemBack) {
    nested_tree t;
    const scratch_folder& f = t.f;
    // A frame inside the tree is passed over, with a note under -v.
    ASSERT_EQ(run_tool(f, {"-q", "-c", "top/one"}, {}, "top/sub/old.slp").status, 0);
    const bytes old_frame = read_file(f / "top/sub/old.slp");

    run_result r = run_tool(f, {"-r", "-v", "top"});
    EXPECT_EQ(r.status, 1) << r.err;  // the link is refused, as when it is named
    EXPECT_TRUE(contains(r.err, "slotpack: top/link: is a symbolic link (use -f to follow it)\n"))
        << r.err;
    EXPECT_TRUE(
        contains(r.err, "slotpack: top/sub/old.slp: already has the .slp suffix, skipped\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "top/sub-link: is a symbolic link to a folder, not entered"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "top/pipe: is not a regular file, skipped")) << r.err;
    EXPECT_EQ(tree(f), (std::vector<std::string>{"top/link@", "top/one", "top/one.slp", "top/pipe",
                                                 "top/sub-link@", "top/sub/deep/three",
                                                 "top/sub/deep/three.slp", "top/sub/old.slp",
                                                 "top/sub/two", "top/sub/two.slp"}));
    EXPECT_EQ(read_file(f / "top/sub/old.slp"), old_frame);
    // Without -v the notes are not shown; the refusal is.
    r = run_tool(f, {"-r", "-f", "top/sub"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Decompressing takes only the frames: --rm removes each after success, and the old frame
    // (whose output would be top/sub/old) comes out as well.
    for (const char* name : {"top/one", "top/sub/two", "top/sub/deep/three"}) fs::remove(f / name);
    r = run_tool(f, {"-d", "-r", "--rm", "top"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(f),
              (std::vector<std::string>{"top/link@", "top/one", "top/pipe", "top/sub-link@",
                                        "top/sub/deep/three", "top/sub/old", "top/sub/two"}));
    EXPECT_EQ(read_file(f / "top/one"), t.one);
    EXPECT_EQ(read_file(f / "top/sub/two"), t.two);
    EXPECT_EQ(read_file(f / "top/sub/deep/three"), t.three);
    EXPECT_EQ(read_file(f / "top/sub/old"), t.one);

    // -f follows the link to a file: its output is a file of the link's name.
    r = run_tool(f, {"-r", "-f", "-q", "top"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f / "top/link.slp"), read_file(f / "top/one.slp"));
    EXPECT_FALSE(fs::is_symlink(f / "top/link.slp"));
    // A folder named through a link is entered, as a folder named is.
    r = run_tool(f, {"-t", "-r", "top/sub-link"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "top/sub-link/deep/three.slp: OK\ntop/sub-link/old.slp: OK\n"
              "top/sub-link/two.slp: OK\n");
}

TEST(Recursive, AFailingFileLeavesTheOthersDone) {
    scratch_folder f;
    fs::create_directories(f / "d/inner");
    const bytes data = varied(3000, 4);
    for (const char* name : {"d/a", "d/b", "d/inner/c"}) write_file(f / name, data);
    write_file(f / "d/b.slp", {});  // b's output exists: b fails, a and c go on
    const run_result r = run_tool(f, {"-r", "-q", "d", "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "slotpack: d/b: d/b.slp already exists (use -f to overwrite)\n"
              "slotpack: missing: cannot open: No such file or directory\n")
        << r.err;
    EXPECT_TRUE(read_file(f / "d/b.slp").empty());
    for (const char* name : {"d/a.slp", "d/inner/c.slp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run_tool(f, {"-d", "-c", name}).out, std::string(data.begin(), data.end()));
    }
    // No temporary file is left anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(f.path()))
        EXPECT_FALSE(contains(entry.path().filename().string(), ".tmp-")) << entry.path();

    // A folder that cannot be read is reported, and the rest is done.
    if (geteuid() != 0) {
        fs::create_directory(f / "d/closed");
        fs::permissions(f / "d/closed", fs::perms::none);
        const run_result closed = run_tool(f, {"-r", "-q", "-f", "d"});
        EXPECT_EQ(closed.status, 1);
        EXPECT_TRUE(contains(closed.err, "slotpack: d/closed: cannot read the folder"))
            << closed.err;
        fs::permissions(f / "d/closed", fs::perms::owner_all);
    }
    // Without -r a folder is an error of its own; -r and -o do not go together.
    EXPECT_EQ(run_tool(f, {"d"}).err, "slotpack: d: is a directory\n");
    EXPECT_EQ(run_tool(f, {"-r", "-o", "x", "d"}).status, 1);
}

// Links named unslotpack and slotpackcat decompress, as slotpack -d and slotpack -dc.
TEST(ProgramNames, UnslotpackAndSlotpackcatDecompress) {
    scratch_folder f;
    const bytes data = varied(20000, 5);
    write_file(f / "data", data);
    ASSERT_EQ(run_tool(f, {"-q", "data"}).status, 0);
    fs::remove(f / "data");
    run_result r = run_shell(f,
                             "ln -s \"$SLOTPACK\" unslotpack && ln -s \"$SLOTPACK\" slotpackcat"
                             " && ./slotpackcat data.slp > cat.out && ./unslotpack data.slp"
                             " && ./slotpackcat < data.slp > piped.out"
                             " && ./unslotpack -t data.slp; echo $?");
    EXPECT_EQ(r.out, "1\n") << r.err;  // -t is refused beside the implied -d
    EXPECT_EQ(read_file(f / "cat.out"), data);
    EXPECT_EQ(read_file(f / "piped.out"), data);
    EXPECT_EQ(read_file(f / "data"), data);
    // Another name is the compressor.
    r = run_shell(
        f, "ln -s \"$SLOTPACK\" sp && ./sp -c data | ./slotpackcat | cmp - data && echo same");
    EXPECT_EQ(r.out, "same\n") << r.err;
}

}  // namespace
}  // namespace slotpack::test
