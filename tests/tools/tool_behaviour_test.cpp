// The slotpack tool as its users meet it: round trips through files and pipes, damaged and
// truncated frames, existing outputs, removal of sources, owners and symbolic links, names at the
// length limits, options refused, listing, concatenated frames, outputs that cannot be written
// and terminals.
#include <slotpack/block.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>
#include <tuple>

#include "data.h"
#include "tool_runner.h"

extern char** environ;

namespace slotpack::test {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t SMALL_BLOCK = 64 << 10;  // -B 64K: the smallest block size, for small tests

bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool exists(const scratch_folder& f, const std::string& name) { return fs::exists(f / name); }

// ---------------------------------------------------------------------------------------------
// Round trips

struct round_trip_case {
    const char* name;
    std::size_t size;
};

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(RoundTrip, ThroughFilesAndPipes) {
    scratch_folder f;
    const bytes data = varied(GetParam().size, GetParam().size);
    write_file(f / "data", data);

    // Files: data -> data.slp -> data again, with the source removed in between.
    run_result r = run_tool(f, {"-q", "-B", "64K", "data"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(f, "data"));
    fs::rename(f / "data", f / "original");
    r = run_tool(f, {"-d", "data.slp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f / "data"), data);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "data.slp", "original"}));

    // Pipes: standard input to standard output both ways, on several threads.
    r = run_shell(f, "cat original | \"$SLOTPACK\" -B 64K -T3 | \"$SLOTPACK\" -d -T3 > piped");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f / "piped"), data);
    // A stream has no size in its frame; a file has. Both decode the same.
    EXPECT_EQ(run_shell(f, "\"$SLOTPACK\" -c -B 64K < original | \"$SLOTPACK\" -d | cmp - original")
                  .status,
              0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(round_trip_case{"empty", 0},
                                           round_trip_case{"one_byte", 1},
                                           round_trip_case{"block_minus_one", SMALL_BLOCK - 1},
                                           round_trip_case{"one_block", SMALL_BLOCK},
                                           round_trip_case{"block_plus_one", SMALL_BLOCK + 1},
                                           round_trip_case{"many_blocks", 9 * SMALL_BLOCK + 1234}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTripCorpus, FilesOfTheCorpus) {
    const fs::path corpus = SLOTPACK_CORPUS_DIR;
    const char* names[] = {"canterbury/alice29.txt", "canterbury/kennedy.xls", "calgary/pic",
                           "calgary/obj2", "canterbury/sum"};
    ASSERT_TRUE(fs::exists(corpus / names[0])) << "no corpus at " << corpus;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        scratch_folder f;
        fs::copy_file(corpus / name, f / "data");
        fs::permissions(f / "data", fs::perms::owner_read | fs::perms::owner_write);
        const bytes data = read_file(f / "data");
        for (const char* threads : {"-T1", "-T4"}) {
            run_result r = run_tool(f, {"-f", threads, "data"});
            ASSERT_EQ(r.status, 0) << r.err;
            r = run_tool(f, {"-d", "-c", threads, "data.slp"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
        }
    }
}

// Blocks are independent and the compressor is exact, so the thread count cannot show in the
// bytes: not in the blocks, not in their order. A last block of 1 to 4 bytes is the case where
// compress_block leaves bytes of the block unwritten, which a reused buffer would leak.
TEST(Threads, OneAndEightThreadsWriteIdenticalBytes) {
    bytes repeats;
    for (std::size_t i = 0; i < 3 * SMALL_BLOCK + 2; ++i) repeats.push_back("abcdefgh"[i % 8]);
    const bytes inputs[] = {varied(40 * SMALL_BLOCK + 77, 7), repeats};
    for (const bytes& data : inputs) {
        scratch_folder f;
        write_file(f / "data", data);
        for (const char* check : {"--no-check", "--block-check"}) {
            SCOPED_TRACE(check);
            ASSERT_EQ(
                run_tool(f, {"-f", "-T1", "-B", "64K", check, "-o", "one.slp", "data"}).status, 0);
            ASSERT_EQ(
                run_tool(f, {"-f", "-T8", "-B", "64K", check, "-o", "eight.slp", "data"}).status,
                0);
            EXPECT_EQ(read_file(f / "one.slp"), read_file(f / "eight.slp"));
            const run_result r = run_tool(f, {"-d", "-c", "-T8", "eight.slp"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Damage

// Small frames: a compressed block whose only group is full (31 literals), the same with block
// checksums, and stored blocks, checked by the content checksum or by the block checksum alone.
// The decoder reads the control bit of every item up to the end of the data, so in a full group
// every change must be caught; only bits after a block's last item go unread (a partial group),
// and flipping one of those decodes to the very same bytes.
struct small_frame_case {
    const char* name;
    bytes data;
    std::vector<std::string> options;
    bool every_value;  // all 255 changes of each byte, else its 8 single-bit flips and ~
    int same_content;  // changes that leave the decoded bytes as they were
};

std::vector<small_frame_case> small_frames() {
    bytes letters;
    for (std::uint8_t c = 'A'; c < 'A' + 31; ++c) letters.push_back(c);
    return {
        {"full_group", letters, {}, true, 0},
        {"full_group_block_checks", letters, {"--block-check"}, false, 0},
        {"stored_block", random_bytes(300, 3), {}, false, 0},
        {"stored_block_checks_only",
         random_bytes(300, 3),
         {"--block-check", "--no-check"},
         false,
         0},
    };
}

bytes make_frame(scratch_folder& f, const small_frame_case& c) {
    write_file(f / "data", c.data);
    std::vector<std::string> args{"-f", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("data");
    const run_result r = run_tool(f, args);
    if (r.status != 0) ADD_FAILURE() << r.err;
    const bytes frame = read_file(f / "data.slp");
    fs::remove(f / "data");
    fs::remove(f / "data.slp");
    return frame;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t from = 0;
    for (std::size_t to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
        result.push_back(text.substr(from, to - from));
    return result;
}

// Every damaged frame is a file of its own, and one run of the tool decodes them all: each
// must fail with its own message and leave no output, unless it decodes to exactly the original.
TEST(Damage, EverySingleByteChangeIsDetected) {
    for (const auto& c : small_frames()) {
        SCOPED_TRACE(c.name);
        scratch_folder f;
        const bytes frame = make_frame(f, c);
        std::vector<std::string> args{"-d", "-T1"};
        std::vector<std::string> expected_names;
        for (std::size_t at = 0; at < frame.size(); ++at) {
            std::vector<unsigned> changes{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF};
            if (c.every_value) {
                changes.clear();
                for (unsigned v = 1; v < 256; ++v) changes.push_back(v);
            }
            for (unsigned change : changes) {
                bytes damaged = frame;
                damaged[at] ^= static_cast<std::uint8_t>(change);
                const std::string name = std::to_string(at) + "x" + std::to_string(change);
                write_file(f / (name + ".slp"), damaged);
                args.push_back(name + ".slp");
                expected_names.push_back(name + ".slp");
            }
        }
        const run_result r = run_tool(f, args);
        EXPECT_EQ(r.status, 1);
        const auto messages = lines(r.err);
        int same_content = 0;
        for (const auto& name : f.names()) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".slp") == 0) continue;
            EXPECT_TRUE(read_file(f / name) == c.data) << name << " decoded to other bytes";
            ++same_content;
        }
        EXPECT_EQ(same_content, c.same_content);
        EXPECT_EQ(messages.size() + static_cast<std::size_t>(same_content), expected_names.size());
        for (const auto& m : messages) ASSERT_EQ(m.rfind("slotpack: ", 0), 0u) << m;
    }
}

TEST(Damage, TruncationAtEveryLengthIsDetected) {
    for (const auto& c : small_frames()) {
        SCOPED_TRACE(c.name);
        scratch_folder f;
        const bytes frame = make_frame(f, c);
        std::vector<std::string> args{"-d", "-T1"};
        for (std::size_t length = 0; length < frame.size(); ++length) {
            const std::string name = std::to_string(length) + ".slp";
            write_file(f / name, bytes(frame.begin(), frame.begin() + static_cast<long>(length)));
            args.push_back(name);
        }
        const run_result r = run_tool(f, args);
        EXPECT_EQ(r.status, 1);
        const auto messages = lines(r.err);
        ASSERT_EQ(messages.size(), frame.size());
        for (std::size_t length = 0; length < frame.size(); ++length) {
            const std::string expected = "slotpack: " + std::to_string(length) + ".slp: " +
                                         (length == 0 ? "not a slotpack frame" : "truncated frame");
            EXPECT_EQ(messages[length], expected);
        }
        EXPECT_EQ(f.names().size(), frame.size());  // the inputs, no output
    }
}

// A frame of many blocks cut at every block boundary and a byte on either side, on 4 threads.
TEST(Damage, TruncationOfManyBlocksIsDetected) {
    scratch_folder f;
    write_file(f / "data", varied(12 * SMALL_BLOCK + 5, 11));
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "--block-check", "data"}).status, 0);
    const bytes frame = read_file(f / "data.slp");
    std::set<std::size_t> cuts{0, 1, 4, 15, 16, 17};
    for (std::size_t at = 16; frame[at] != 0;
         at += slotpack::block_compressed_size(&frame[at]) + 4) {
        for (std::size_t d : {0, 1, 8, 9, 100}) cuts.insert(at + d);
    }
    for (std::size_t d = 1; d <= 10; ++d) cuts.insert(frame.size() - d);
    fs::remove(f / "data");
    fs::remove(f / "data.slp");
    std::vector<std::string> args{"-d", "-T4"};
    for (const std::size_t length : cuts) {
        const std::string name = std::to_string(length) + ".slp";
        write_file(f / name, bytes(frame.begin(), frame.begin() + static_cast<long>(length)));
        args.push_back(name);
    }
    const run_result r = run_tool(f, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err).size(), cuts.size()) << r.err;
    EXPECT_EQ(f.names().size(), cuts.size());  // no output beside the inputs
    // Through a pipe the output already went out; the status still tells.
    write_file(f / "cut.slp", bytes(frame.begin(), frame.end() - 3));
    EXPECT_EQ(run_shell(f, "cat cut.slp | \"$SLOTPACK\" -d > /dev/null").status, 1);
}

// The messages name the file and the fault, in the order the faults come in the stream.
TEST(Damage, MessagesNameTheFault) {
    scratch_folder f;
    write_file(f / "data", varied(20 * SMALL_BLOCK, 5));
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "data"}).status, 0);
    const bytes frame = read_file(f / "data.slp");
    std::vector<std::size_t> starts;
    for (std::size_t at = 16; frame[at] != 0; at += slotpack::block_compressed_size(&frame[at]))
        starts.push_back(at);
    ASSERT_EQ(starts.size(), 20u);
    // The seek index follows the frame: 8 bytes of skippable frame header, 8 per block and a
    // footer of 13, so the frame's own last byte comes that much before the end.
    const std::size_t frame_end = frame.size() - (8 + 8 * 20 + 13);

    struct message_case {
        const char* name;
        std::size_t at;
        std::uint8_t flip;
        const char* message;
    };
    const message_case cases[] = {
        {"magic", 0, 0x20, "damaged.slp: not a slotpack frame"},
        {"header_check", 15, 0x01, "damaged.slp: frame header checksum mismatch"},
        {"block_flags", starts[16], 0x30, "damaged.slp: block 17 is corrupt"},
        {"block_size", starts[16] + 5, 0x01, "damaged.slp: block 17 is corrupt"},
        {"block_payload", starts[16] + 40, 0x5A, "damaged.slp: "},
        {"content_checksum", frame_end - 2, 0x01, "damaged.slp: content checksum mismatch"},
        {"index_entry", frame_end + 8 + 8 * 5 + 1, 0x01, "damaged.slp: corrupt seek index"},
        {"index_footer", frame.size() - 2, 0x01, "damaged.slp: corrupt seek index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes damaged = frame;
        damaged[c.at] ^= c.flip;
        write_file(f / "damaged.slp", damaged);
        for (const char* threads : {"-T1", "-T4"}) {
            const run_result r = run_tool(f, {"-d", threads, "damaged.slp"});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(exists(f, "damaged"));
        }
    }
    write_file(f / "text.slp", bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const run_result r = run_tool(f, {"-t", "text.slp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slotpack: text.slp: not a slotpack frame\n");
}

// ---------------------------------------------------------------------------------------------
// Outputs and sources

TEST(Outputs, ExistingOutputIsRefusedAndUnchangedWithoutForce) {
    scratch_folder f;
    const bytes data = varied(5000, 1);
    const bytes precious{'k', 'e', 'e', 'p'};
    write_file(f / "data", data);
    write_file(f / "data.slp", precious);

    run_result r = run_tool(f, {"data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(f / "data.slp"), precious);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "data.slp"}));

    ASSERT_EQ(run_tool(f, {"-f", "data"}).status, 0);
    const bytes frame = read_file(f / "data.slp");
    EXPECT_NE(frame, precious);

    // Decompression too, and with --rm the source stays when the output is refused.
    write_file(f / "data", precious);
    r = run_tool(f, {"-d", "--rm", "data.slp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(f / "data"), precious);
    EXPECT_EQ(read_file(f / "data.slp"), frame);
    ASSERT_EQ(run_tool(f, {"-d", "-f", "data.slp"}).status, 0);
    EXPECT_EQ(read_file(f / "data"), data);
}

TEST(Outputs, RemoveSourceOnlyAfterSuccess) {
    scratch_folder f;
    const bytes data = varied(3 * SMALL_BLOCK, 1);
    write_file(f / "data", data);
    fs::permissions(f / "data",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_EQ(run_tool(f, {"-k", "data"}).status, 0);  // -k: the default, stated
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "data.slp"}));
    fs::remove(f / "data.slp");

    ASSERT_EQ(run_tool(f, {"--rm", "data"}).status, 0);
    EXPECT_EQ(f.names(), std::vector<std::string>{"data.slp"});
    // The output carries the source's permissions.
    EXPECT_EQ(fs::status(f / "data.slp").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_EQ(run_tool(f, {"-d", "--rm", "data.slp"}).status, 0);
    EXPECT_EQ(f.names(), std::vector<std::string>{"data"});
    EXPECT_EQ(read_file(f / "data"), data);

    // A damaged source is kept, and nothing else is left.
    ASSERT_EQ(run_tool(f, {"--rm", "data"}).status, 0);
    bytes frame = read_file(f / "data.slp");
    frame[frame.size() - 1] ^= 1;
    write_file(f / "data.slp", frame);
    EXPECT_EQ(run_tool(f, {"-d", "--rm", "data.slp"}).status, 1);
    EXPECT_EQ(f.names(), std::vector<std::string>{"data.slp"});
}

// The output's owner and group are the source's where the system lets the tool give them (root
// may give any; others keep their own); where it does not, the output is still made.
TEST(Outputs, OwnerAndGroupFollowTheSource) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give files away";
    scratch_folder f;
    const bytes data = varied(3000, 1);
    write_file(f / "data", data);
    ASSERT_EQ(chown((f / "data").c_str(), 1234, 5678), 0);
    ASSERT_EQ(run_tool(f, {"-q", "data"}).status, 0);
    struct stat made {};
    ASSERT_EQ(stat((f / "data.slp").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 1234u);
    EXPECT_EQ(made.st_gid, 5678u);

    fs::remove(f / "data");
    ASSERT_EQ(chown((f / "data.slp").c_str(), 2345, 6789), 0);
    ASSERT_EQ(run_tool(f, {"-q", "-d", "data.slp"}).status, 0);
    ASSERT_EQ(stat((f / "data").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 2345u);
    EXPECT_EQ(made.st_gid, 6789u);
    EXPECT_EQ(read_file(f / "data"), data);

    // Another user may not give its output away: the output is its own, and the run succeeds.
    fs::remove(f / "data.slp");
    fs::copy_file(SLOTPACK_TOOL_PATH, f / "tool");
    fs::permissions(f.path(), fs::perms::all);
    const run_result r =
        run_shell(f, "setpriv --reuid=4321 --regid=4321 --clear-groups ./tool data");
    if (r.status == 127 && r.err.find("setpriv") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(stat((f / "data.slp").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 4321u);
    EXPECT_EQ(made.st_gid, 4321u);
}

// A symbolic link given as input is refused unless -f: its output would land beside the link
// and --rm would take the link, not the data. Links among the folders of a path are followed.
TEST(Outputs, SymbolicLinkInputIsRefusedWithoutForce) {
    scratch_folder f;
    const bytes data = varied(3000, 1);
    write_file(f / "data", data);
    ASSERT_EQ(run_tool(f, {"-q", "data"}).status, 0);
    fs::create_symlink("data", f / "link");
    fs::create_symlink("data.slp", f / "link.slp");
    const std::vector<std::string> all{"data", "data.slp", "link", "link.slp"};
    const std::vector<std::vector<std::string>> refused{
        {"link"},           {"--rm", "link"},         {"-c", "link"},
        {"-d", "link.slp"}, {"-d", "-c", "link.slp"}, {"-t", "link.slp"},
        {"-l", "link.slp"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const run_result r = run_tool(f, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "slotpack: " + args.back() + ": is a symbolic link (use -f to follow it)\n");
        EXPECT_EQ(f.names(), all);
        EXPECT_TRUE(fs::is_symlink(f / args.back()));
    }

    run_result r = run_tool(f, {"-d", "-c", "-f", "link.slp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
    // With -f the output replaces the name link.slp, not the frame it pointed to.
    const bytes frame = read_file(f / "data.slp");
    r = run_tool(f, {"-f", "link"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(f / "link"));
    EXPECT_FALSE(fs::is_symlink(f / "link.slp"));
    EXPECT_EQ(read_file(f / "link.slp"), frame);
    EXPECT_EQ(read_file(f / "data.slp"), frame);
    EXPECT_EQ(read_file(f / "data"), data);

    fs::create_directory(f / "real");
    fs::create_directory_symlink("real", f / "via");
    write_file(f / "real" / "inner", data);
    r = run_tool(f, {"-q", "via/inner"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(f / "real" / "inner.slp"));
}

// --rm takes the source only once the output is durable: its bytes synced, then its name, by a
// sync of the folder after the link. strace shows the order of the calls.
TEST(Outputs, SourceIsRemovedOnlyAfterTheFolderIsSynced) {
    scratch_folder f;
    const std::string trace = f.path().string() + ".trace";  // beside the folder, not in it
    if (run_shell(f, "strace -o /dev/null true").status != 0) GTEST_SKIP() << "no strace here";
    const std::string folder = fs::canonical(f.path()).string();
    write_file(f / "data", varied(3 * SMALL_BLOCK, 1));
    for (const auto& [options, source, output] :
         {std::tuple{"--rm", "data", "data.slp"}, std::tuple{"-d --rm", "data.slp", "data"}}) {
        SCOPED_TRACE(options);
        // LeakSanitizer cannot run under a tracer.
        const run_result r = run_shell(
            f, std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o ") + trace +
                   " -e trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2,unlink,unlinkat"
                   " \"$SLOTPACK\" -q " +
                   options + " " + source);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(f.names(), std::vector<std::string>{output});
        // The line numbers of the file's sync, its final name, the folder's sync, the removal.
        std::size_t file_sync = 0, named = 0, folder_sync = 0, removed = 0, number = 0;
        const bytes text = read_file(trace);
        for (const auto& line : lines(std::string(text.begin(), text.end()))) {
            ++number;
            const auto name_at = line.find_first_not_of("0123456789 ");  // after the process id
            const std::string call = line.substr(name_at, line.find('(') - name_at);
            const bool syncs = call == "fsync" || call == "fdatasync";
            if (syncs && line.find(".tmp-") != std::string::npos && file_sync == 0)
                file_sync = number;
            if (syncs && line.find("<" + folder + ">)") != std::string::npos) folder_sync = number;
            if (call.find("link") != std::string::npos &&
                call.find("unlink") == std::string::npos &&
                line.find(std::string("\"") + output + "\"") != std::string::npos)
                named = number;
            if (call.find("rename") != std::string::npos &&
                line.find(std::string("\"") + output + "\"") != std::string::npos)
                named = number;
            if (call.find("unlink") != std::string::npos &&
                line.find(std::string("\"") + source + "\"") != std::string::npos)
                removed = number;
        }
        EXPECT_GT(file_sync, 0u) << std::string(text.begin(), text.end());
        EXPECT_GT(named, file_sync);
        EXPECT_GT(folder_sync, named) << std::string(text.begin(), text.end());
        EXPECT_GT(removed, folder_sync);
        fs::remove(trace);
    }
}

TEST(Outputs, NamesAndOptions) {
    scratch_folder f;
    write_file(f / "data", varied(1000, 1));
    ASSERT_EQ(run_tool(f, {"-o", "other", "data"}).status, 0);
    run_result r = run_tool(f, {"-d", "other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("other: unknown suffix"), std::string::npos) << r.err;
    EXPECT_EQ(run_tool(f, {"-d", "-o", "back", "other"}).status, 0);
    EXPECT_EQ(read_file(f / "back"), read_file(f / "data"));

    // A missing file fails, the others are still done, and the status is 1.
    r = run_tool(f, {"missing", "data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("slotpack: missing: "), std::string::npos) << r.err;
    EXPECT_TRUE(exists(f, "data.slp"));

    EXPECT_EQ(run_tool(f, {"-B", "100K", "-f", "data"}).status, 1);
    EXPECT_EQ(run_tool(f, {"-B", "128M", "-f", "data"}).status, 1);
    EXPECT_EQ(run_tool(f, {"--no-such-option"}).status, 1);
    EXPECT_EQ(run_tool(f, {"-d", "-t", "data.slp"}).status, 1);
    r = run_tool(f, {"-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("slotpack ") + SLOTPACK_VERSION_STRING + "\n");
    r = run_tool(f, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--block-check"), std::string::npos);
}

// Options that make no sense are refused before any file is touched, with the option named.
struct option_error_case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const option_error_case& c, std::ostream* out) { *out << c.name; }

class OptionErrors : public ::testing::TestWithParam<option_error_case> {};

TEST_P(OptionErrors, AreRefusedWithAMessage) {
    const option_error_case& c = GetParam();
    scratch_folder f;
    write_file(f / "data", varied(1000, 1));
    ASSERT_EQ(run_tool(f, {"-q", "data"}).status, 0);
    const run_result r = run_tool(f, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("slotpack: ") + c.message + "\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "data.slp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionErrors,
    ::testing::Values(option_error_case{"block_size_empty",
                                        {"-f", "-B", "", "data"},
                                        "-B '': block size must be a power of 2 from 64 KiB to 64 MiB"},
                      option_error_case{"block_size_not_a_power_of_2",
                                        {"-f", "-B", "100K", "data"},
                                        "-B 100K: block size must be a power of 2 from 64 KiB to 64 MiB"},
                      option_error_case{"block_size_above_64M",
                                        {"-f", "-B", "128M", "data"},
                                        "-B 128M: block size must be a power of 2 from 64 KiB to 64 MiB"},
                      option_error_case{"block_size_unit_unknown",
                                        {"-f", "-B", "1G", "data"},
                                        "-B 1G: block size must be a power of 2 from 64 KiB to 64 MiB"},
                      option_error_case{"output_empty",
                                        {"-f", "-o", "", "data"},
                                        "-o '': the output needs a name"},
                      option_error_case{"stdout_and_output_file",
                                        {"-c", "-o", "out.slp", "data"},
                                        "-c and -o out.slp name two different outputs; give one"},
                      option_error_case{"stdout_and_output_file_decompressing",
                                        {"-d", "-c", "-o", "back", "data.slp"},
                                        "-c and -o back name two different outputs; give one"}),
    [](const auto& info) { return std::string(info.param.name); });

// -c and -o - both name standard output: no conflict.
TEST(Options, StdoutTwiceIsOneOutput) {
    scratch_folder f;
    const bytes data = varied(1000, 1);
    write_file(f / "data", data);
    ASSERT_EQ(run_tool(f, {"-q", "data"}).status, 0);
    const run_result r = run_tool(f, {"-d", "-c", "-o", "-", "data.slp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
}

// The default thread count is the number of CPUs the process may run on, as nproc counts them,
// not the number the machine has. The benchmark shows the count in its table.
TEST(Options, DefaultThreadsFollowTheAffinityMask) {
    cpu_set_t saved, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&two);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two);
    const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&two));
    scratch_folder f;
    write_file(f / "data", varied(16 * SMALL_BLOCK, 9));
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const run_result r = run_tool(f, {"-b", "-B", "64K", "data"});
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<unsigned> threads;
    for (const auto& line : lines(r.out)) {
        unsigned count = 0;
        if (std::sscanf(line.c_str(), "data %u", &count) == 1) threads.push_back(count);
    }
    const std::vector<unsigned> expected =
        allowed == 1 ? std::vector<unsigned>{1} : std::vector<unsigned>{1, allowed};
    EXPECT_EQ(threads, expected) << r.out;
}

// Names up to the file-name limit: the temporary output name must fit wherever the final name
// fits. A final name over the limit fails, and nothing is left behind.
struct long_name_case {
    const char* name;
    bool decompress;
    std::size_t length;  // of the input's name
    bool fits;
};

void PrintTo(const long_name_case& c, std::ostream* out) { *out << c.name; }

class LongNames : public ::testing::TestWithParam<long_name_case> {};

TEST_P(LongNames, TemporaryNameFitsWheneverTheFinalNameDoes) {
    const long_name_case& c = GetParam();
    scratch_folder f;
    const bytes data = varied(3 * SMALL_BLOCK + 17, 3);
    write_file(f / "data", data);
    std::string input(c.length, 'n'), output;
    if (c.decompress) {
        input.replace(c.length - 4, 4, ".slp");
        output = input.substr(0, c.length - 4);
        ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "data"}).status, 0);
        fs::rename(f / "data.slp", f / input);
        fs::remove(f / "data");
    } else {
        output = input + ".slp";
        fs::rename(f / "data", f / input);
    }
    std::vector<std::string> args{"-q", "-T4", input};
    if (c.decompress) args.insert(args.begin(), "-d");
    const run_result r = run_tool(f, args);
    if (!c.fits) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(
            r.err.find("slotpack: " + input + ": cannot create " + output + ": File name too long"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(f.names(), std::vector<std::string>{input});
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(f.names(),
              (std::vector<std::string>{std::min(input, output), std::max(input, output)}));
    const std::string original = c.decompress ? output : input;
    EXPECT_EQ(read_file(f / original), data);
    if (!c.decompress) {
        const run_result back = run_tool(f, {"-d", "-c", output});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out == std::string(data.begin(), data.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNames,
                         ::testing::Values(long_name_case{"compress_240", false, 240, true},
                                           long_name_case{"compress_246", false, 246, true},
                                           long_name_case{"compress_251", false, 251, true},
                                           long_name_case{"compress_252_too_long", false, 252,
                                                          false},
                                           long_name_case{"decompress_248", true, 248, true},
                                           long_name_case{"decompress_252", true, 252, true},
                                           long_name_case{"decompress_255", true, 255, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A path just under the path-length limit, deep in folders: the temporary name gives up some of
// its bytes so that its path fits as well as the final one.
TEST(LongPaths, TemporaryPathFitsWheneverTheFinalPathDoes) {
    scratch_folder f;
    const std::string folder(200, 'd');
    std::string path;
    for (int depth = 0; depth < 20; ++depth) path += folder + "/";
    const std::string base(66, 'n');
    path += base;  // the output's path is 4090 bytes long, within the limit of 4095
    ASSERT_EQ(
        run_shell(f, "for i in $(seq 20); do mkdir " + folder + " && cd " + folder +
                         " || exit 1; done; printf 'slot block frame %.0s' $(seq 9000) > " + base)
            .status,
        0);
    const run_result r = run_tool(f, {"-q", "-B", "64K", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_shell(f, "\"$SLOTPACK\" -d -c " + path + ".slp | cmp - " + path).status, 0);
    EXPECT_EQ(run_shell(f, "ls -A " + path.substr(0, path.size() - base.size())).out,
              base + "\n" + base + ".slp\n");
    // The standard library's removal cannot reach below the path limit; rm can.
    EXPECT_EQ(run_shell(f, "rm -rf " + folder).status, 0);
}

// SIGTERM while the output is being written: the temporary file goes, nothing else appears.
TEST(Outputs, InterruptRemovesTheTemporaryFile) {
    scratch_folder f;
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    const std::string out = (f / "out.slp").string();
    const char* argv[] = {SLOTPACK_TOOL_PATH, "-q", "-B", "64K", "-o", out.c_str(), "-", nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(feed[0]);
    const bytes data = varied(4 * SMALL_BLOCK, 1);
    ASSERT_EQ(write(feed[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Wait until the temporary file is there and written to, then interrupt.
    bool written = false;
    for (int i = 0; i < 1000 && !written; ++i) {
        for (const auto& name : f.names()) written |= fs::file_size(f / name) > 0;
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(f.names().size(), 1u);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(f.names().empty());
}

// ---------------------------------------------------------------------------------------------
// Testing, listing, concatenation

TEST(Inspect, TestAndListOutput) {
    scratch_folder f;
    write_file(f / "a", varied(3 * SMALL_BLOCK + 10, 2));
    ASSERT_EQ(run_tool(f, {"-B", "64K", "--block-check", "a"}).status, 0);
    const auto size = fs::file_size(f / "a.slp");

    run_result r = run_tool(f, {"-t", "a.slp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.slp: OK\n");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "a.slp"}));
    EXPECT_EQ(run_tool(f, {"-t", "-q", "a.slp"}).out, "");

    r = run_tool(f, {"-l", "a.slp"});
    EXPECT_EQ(r.status, 0) << r.err;
    char row[200];
    std::snprintf(row, sizeof row, "%14llu %14llu", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(3 * SMALL_BLOCK + 10));
    EXPECT_NE(r.out.find("compressed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("64K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" CBS  a.slp\n"), std::string::npos) << r.out;

    // A damaged frame fails the test and writes nothing.
    bytes frame = read_file(f / "a.slp");
    frame[100] ^= 0x10;
    write_file(f / "a.slp", frame);
    r = run_tool(f, {"-t", "a.slp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("slotpack: a.slp: block 1 is corrupt"), std::string::npos) << r.err;
}

// -t and -l write nothing, so the name of what they read needs no suffix to take off.
TEST(Inspect, TestAndListReadAnyName) {
    scratch_folder f;
    write_file(f / "data", varied(2 * SMALL_BLOCK + 3, 6));
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "data"}).status, 0);
    for (const std::string name : {"plain", "archive.gz", ".slp", "data.slp.old"}) {
        SCOPED_TRACE(name);
        fs::copy_file(f / "data.slp", f / name);
        run_result r = run_tool(f, {"-t", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, name + ": OK\n");
        r = run_tool(f, {"-l", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(" CS  " + name + "\n"), std::string::npos) << r.out;
        fs::remove(f / name);
    }
    EXPECT_EQ(f.names(), (std::vector<std::string>{"data", "data.slp"}));
}

TEST(Inspect, ConcatenatedFramesDecodeAsTheirConcatenation) {
    scratch_folder f;
    const bytes a = varied(SMALL_BLOCK + 3, 4), b = varied(100, 5);
    write_file(f / "a", a);
    write_file(f / "b", b);
    ASSERT_EQ(run_tool(f, {"-B", "64K", "a"}).status, 0);
    ASSERT_EQ(run_tool(f, {"--no-check", "b"}).status, 0);
    const bytes both = concat(read_file(f / "a.slp"), read_file(f / "b.slp"));
    write_file(f / "both.slp", both);

    run_result r = run_tool(f, {"-d", "-c", "both.slp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const bytes expected = concat(a, b);
    EXPECT_TRUE(r.out == std::string(expected.begin(), expected.end()));
    r = run_tool(f, {"-d", "-c", "-T1"}, "both.slp");
    EXPECT_TRUE(r.out == std::string(expected.begin(), expected.end()));

    r = run_tool(f, {"-l", "both.slp"});
    EXPECT_NE(r.out.find("(2 frames)"), std::string::npos) << r.out;

    // Anything after the last frame that is not a frame is an error.
    write_file(f / "tail.slp", concat(both, bytes{0, 0}));
    r = run_tool(f, {"-d", "tail.slp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(f, "tail"));
}

// Output that cannot be written, to a full device or to a standard output that is not open, is
// an error wherever it comes from: data, the listing, the test lines, the benchmark's table.
struct unwritable_case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    int status;
};

void PrintTo(const unwritable_case& c, std::ostream* out) { *out << c.name; }

class UnwritableOutput : public ::testing::TestWithParam<unwritable_case> {};

TEST_P(UnwritableOutput, IsAnErrorWithAMessage) {
    const unwritable_case& c = GetParam();
    scratch_folder f;
    write_file(f / "a", varied(2 * SMALL_BLOCK + 5, 8));
    ASSERT_EQ(run_tool(f, {"-q", "-B", "64K", "a"}).status, 0);
    const run_result r = run_tool(f, c.args, {}, c.output);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        EXPECT_EQ(r.err, "");
    } else {
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("slotpack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(": write error: "), std::string::npos) << r.err;
    }
    std::vector<std::string> names{"a", "a.slp"};
    if (c.status == 0 && c.args[0] == "-o") names.push_back(c.args[1]);
    EXPECT_EQ(f.names(), names);
}

const std::string FULL = "/dev/full";

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(
        unwritable_case{"list_full", {"-l", "a.slp"}, FULL, 1},
        unwritable_case{"list_closed", {"-l", "a.slp"}, CLOSED_OUTPUT, 1},
        unwritable_case{"test_full", {"-t", "a.slp"}, FULL, 1},
        unwritable_case{"test_closed", {"-t", "a.slp"}, CLOSED_OUTPUT, 1},
        unwritable_case{"test_quiet_writes_nothing", {"-t", "-q", "a.slp"}, FULL, 0},
        unwritable_case{"decompress_full", {"-d", "-c", "a.slp"}, FULL, 1},
        unwritable_case{"decompress_closed", {"-d", "-c", "a.slp"}, CLOSED_OUTPUT, 1},
        unwritable_case{"compress_full", {"-c", "a"}, FULL, 1},
        unwritable_case{"compress_closed", {"-c", "a"}, CLOSED_OUTPUT, 1},
        unwritable_case{"benchmark_full", {"-b", "a"}, FULL, 1},
        unwritable_case{"file_output_needs_none", {"-o", "b.slp", "a"}, CLOSED_OUTPUT, 0},
        unwritable_case{"stdin_to_file_needs_none", {"-o", "b.slp", "-"}, CLOSED_OUTPUT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Terminals

TEST(Terminal, BinaryIsRefusedOnATerminalUnlessForced) {
    const int probe = posix_openpt(O_RDWR | O_NOCTTY);
    if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
    close(probe);
    scratch_folder f;
    write_file(f / "data", varied(2000, 1));
    ASSERT_EQ(run_tool(f, {"data"}).status, 0);

    run_result r = run_on_terminal(f, {"-c", "data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("refusing to write compressed data to a terminal"), std::string::npos)
        << r.out;
    r = run_on_terminal(f, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("terminal"), std::string::npos) << r.out;
    r = run_on_terminal(f, {"-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("refusing to read compressed data from a terminal"), std::string::npos)
        << r.out;
    r = run_on_terminal(f, {"-t"});
    EXPECT_EQ(r.status, 1);

    // Decompressed data may go to a terminal; compressed data only when forced.
    r = run_on_terminal(f, {"-d", "-c", "data.slp"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = run_on_terminal(f, {"-c", "-f", "data"});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace slotpack::test
