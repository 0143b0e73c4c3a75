// The run-time versions of both libraries against the headers' macros, and the macros against
// each other.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, LibrariesReportTheVersionOfTheirHeaders) {
    const std::string parts = std::to_string(SLOTPACK_VERSION_MAJOR) + "." +
                              std::to_string(SLOTPACK_VERSION_MINOR) + "." +
                              std::to_string(SLOTPACK_VERSION_PATCH);
    EXPECT_EQ(parts, SLOTPACK_VERSION_STRING);
    // With parts 1, 2 and 3 the number is 10203. A minor or patch of 100 would carry into the next
    // part: 1.100.0 and 2.0.0 would both give 20000.
    EXPECT_EQ(SLOTPACK_VERSION_NUMBER,
              SLOTPACK_VERSION_MAJOR * 10000 + SLOTPACK_VERSION_MINOR * 100 +
                  SLOTPACK_VERSION_PATCH);
    EXPECT_STREQ(slotpack::version(), SLOTPACK_VERSION_STRING);
    // The braces refuse at compile time a constant that does not fit unsigned, and both sides
    // compare as unsigned.
    EXPECT_EQ(slotpack::version_number(), unsigned{SLOTPACK_VERSION_NUMBER});
    EXPECT_STREQ(slotpack::frame_version(), SLOTPACK_VERSION_STRING);
    EXPECT_EQ(slotpack::frame_version_number(), unsigned{SLOTPACK_VERSION_NUMBER});
}

}  // namespace
