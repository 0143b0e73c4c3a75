// The tool's progress line: the share of a known input, counted on the side that is read.
#include "progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace slotpack::tool {
namespace {

// What `work` writes to standard error.
template <typename Work>
std::string standard_error_of(Work work) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

TEST(Progress, ShowsTheShareOfAKnownInputOnTheSideThatIsRead) {
    // The line shows only after a while: the three lines wait together.
    progress_line compressing(true, "a", 1000, true);
    progress_line decompressing(true, "b", 500, false);
    progress_line unknown(true, "c", 0, true);
    progress_line grown(true, "d", 100, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    std::string line = standard_error_of([&] { compressing.update(420, 100); });
    EXPECT_EQ(line.rfind("\ra: 42% ", 0), 0u) << line;
    EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
    // Decompressing reads the compressed side: 250 of 500 bytes is half, whatever was written.
    line = standard_error_of([&] { decompressing.update(4000, 250); });
    EXPECT_EQ(line.rfind("\rb: 50% ", 0), 0u) << line;
    line = standard_error_of([&] { unknown.update(420, 100); });
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_EQ(line.rfind("\rc: 0.0 MiB done", 0), 0u) << line;
    // An input that grew while it was read stays at 100%.
    line = standard_error_of([&] { grown.update(150, 10); });
    EXPECT_EQ(line.rfind("\rd: 100% ", 0), 0u) << line;
    // Clearing takes the line away; a line never shown writes nothing.
    EXPECT_EQ(standard_error_of([&] { compressing.clear(); }), "\r\x1b[K");
    progress_line quiet(false, "e", 1000, true);
    EXPECT_EQ(standard_error_of([&] {
                  quiet.update(500, 100);
                  quiet.clear();
              }),
              "");
}

}  // namespace
}  // namespace slotpack::tool
