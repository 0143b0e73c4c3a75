// The content checksum against libxxhash's XXH64: every length around the stripe and buffer
// edges and a long one, given whole and in pieces of every kind, both ways of advancing the lanes
// that this CPU has.
#include <gtest/gtest.h>

#include <xxhash.h>

#include "content_hash.h"
#include "frame_helpers.h"

namespace slotpack::test {
namespace {

using frame_detail::content_hash;

TEST(FrameContentHash, EqualsXxh64HoweverTheDataIsCut) {
    std::vector<frame_detail::stripes_function> ways{&frame_detail::scalar_stripes};
    if (frame_detail::fastest_stripes() != &frame_detail::scalar_stripes)
        ways.push_back(frame_detail::fastest_stripes());
    const bytes data = varied((std::size_t{1} << 20) + 77, 9);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
    sizes.push_back(data.size());
    for (const auto way : ways) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::uint64_t expected = XXH64(data.data(), size, 0);
            content_hash whole(way);
            whole.update(data.data(), size);
            EXPECT_EQ(whole.digest(), expected);
            // Pieces of 1 to 70 bytes, and a reset object gives the same again.
            random_stream random(size);
            for (int pass = 0; pass < 2; ++pass) {
                whole.reset();
                for (std::size_t at = 0; at < size;) {
                    const std::size_t n = std::min<std::size_t>(1 + random.below(70), size - at);
                    whole.update(data.data() + at, n);
                    at += n;
                }
                EXPECT_EQ(whole.digest(), expected);
            }
        }
    }
}

}  // namespace
}  // namespace slotpack::test
