// One block of 2^31 + 5 bytes: positions, lengths and limits above 2 GiB, where 32-bit signed
// arithmetic would go wrong. Needs about 3.5 GB of memory; labelled `large`.
#include <slotpack/block.h>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "random.h"

namespace slotpack::test {
namespace {

// Fills a mapped buffer with mixed contents, compresses it as one block and decodes that block
// twice, with the plain decoder and then with the checked one. Hashes of the source's chunks stand
// in for the source in both comparisons, so they must be taken before it is released. Both
// decoders share the block, the output buffer and the scratch buffer, and each codec call is timed
// on its own, without the hashing.
constexpr std::uint64_t SIZE = (std::uint64_t{1} << 31) + 5;
constexpr std::size_t SEGMENT = std::size_t{1} << 20;
constexpr std::size_t CHUNK = std::size_t{64} << 20;  // the unit in which contents are compared

// Owns anonymous pages, which take memory only once they are touched. A failed mmap leaves data
// null, so a user must check it before the first access.
struct mapping {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    explicit mapping(std::size_t n) : size(n) {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) data = static_cast<std::uint8_t*>(p);
    }
    ~mapping() { release(); }
    // May be called before the destructor: data is null afterwards, so the second call does
    // nothing.
    void release() {
        if (data) munmap(data, size);
        data = nullptr;
    }
};

// Segments of 1 MiB in turn: random bytes, words of text, one long run, a copy of a segment
// 3 MiB back, a short period, and random bytes sprinkled with short repeats.
void fill(std::uint8_t* out, std::uint64_t size) {
    static const char* const words[] = {"slot ", "block ", "the ",     "match ",
                                        "run ",  "of ",    "literal ", "table "};
    // The last segment is number 2048 and has n = 5. As 2048 % 6 is 2 and 2048 & 0xFF is 0, the
    // data ends in five zero bytes.
    for (std::uint64_t at = 0, segment = 0; at < size; at += SEGMENT, ++segment) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(SEGMENT, size - at));
        std::uint8_t* p = out + at;
        // The seed comes from the segment number alone, so the draws in one segment do not depend
        // on how many another one made.
        random_stream random(mix64(segment + 1));
        switch (segment % 6) {
            case 0:
                for (std::size_t i = 0; i < n; i += 8) {
                    const std::uint64_t r = random.next();
                    std::memcpy(p + i, &r, std::min<std::size_t>(8, n - i));
                }
                break;
            case 1:
                for (std::size_t i = 0; i < n;) {
                    const char* w = words[random.next() % 8];
                    const std::size_t len = std::min(std::strlen(w), n - i);
                    std::memcpy(p + i, w, len);
                    i += len;
                }
                break;
            case 2:
                std::memset(p, static_cast<int>(segment & 0xFF), n);
                break;
            case 3:
                // Segment 3 copies segment 0 and segment 9 copies segment 6, so it is random bytes
                // that recur 3 MiB later. The two ranges cannot overlap, as memcpy requires,
                // because n is at most 1 MiB.
                if (at >= 3 * SEGMENT)
                    std::memcpy(p, p - 3 * SEGMENT, n);
                else
                    std::memset(p, 1, n);
                break;
            case 4:
                // Adding the segment number, modulo 256, gives segments 4 and 10 different bytes
                // with the same period of 7.
                for (std::size_t i = 0; i < n; ++i)
                    p[i] = static_cast<std::uint8_t>("period7"[i % 7] + segment);
                break;
            default:
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint64_t r = random.next();
                    // About a quarter of the bytes are copies, each from its own distance of 4 to
                    // 63 bytes back. The test i >= 64 keeps the source inside the segment: at i =
                    // 64 the furthest source is p[1].
                    p[i] = (i >= 64 && (r & 3) == 0) ? p[i - 4 - (r >> 8) % 60]
                                                     : static_cast<std::uint8_t>(r >> 32);
                }
        }
    }
}

// One 64-bit hash per chunk, to compare the decoded bytes after the source is released.
std::vector<std::uint64_t> chunk_hashes(const std::uint8_t* data, std::uint64_t size) {
    std::vector<std::uint64_t> hashes;
    // SIZE gives 33 hashes: 32 full chunks and one of 5 bytes. CHUNK is a multiple of 8, so only
    // that last chunk reaches the byte loop.
    for (std::uint64_t at = 0; at < size; at += CHUNK) {
        const std::uint64_t n = std::min<std::uint64_t>(CHUNK, size - at);
        std::uint64_t h = n;
        std::uint64_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, data + at + i, 8);
            // Each step feeds on the previous hash, so the order of the words counts as well as
            // their values.
            h = mix64(h ^ w) + i;
        }
        for (; i < n; ++i) h = mix64(h ^ data[at + i]);
        hashes.push_back(h);
    }
    return hashes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LargeBlock, RoundTripOfTwoGiBAndFiveBytes) {
    // 2^31 + 5 fits in 32 unsigned bits but not in 32 signed ones.
    const auto n = static_cast<std::uint32_t>(SIZE);
    std::vector<std::uint8_t> cscratch(COMPRESS_SCRATCH_SIZE), dscratch(DECOMPRESS_SCRATCH_SIZE);

    mapping source(SIZE);
    ASSERT_NE(source.data, nullptr) << "cannot map " << SIZE << " bytes";
    fill(source.data, SIZE);
    const std::vector<std::uint64_t> expected = chunk_hashes(source.data, SIZE);

    // Only the pages that the block takes are ever touched.
    mapping block(compress_bound(n));
    ASSERT_NE(block.data, nullptr);
    auto start = std::chrono::steady_clock::now();
    const std::uint32_t size = compress_block(source.data, block.data, n, cscratch.data());
    const double compress_seconds = seconds_since(start);
    // Without this, the 2 GiB of source would still take memory while the output's pages fill up.
    source.release();

    // A failure here ends the test, because the header reads below need a block longer than its
    // 9-byte header.
    ASSERT_GT(size, 9u);
    ASSERT_LE(size, compress_bound(n));
    EXPECT_EQ(block.data[0], BLOCK_MARKER | BLOCK_LONG_HEADER | BLOCK_COMPRESSED);
    EXPECT_EQ(block_compressed_size(block.data), size);
    EXPECT_EQ(block_decompressed_size(block.data), n);
    // Reads both size fields straight from bytes 1 to 8, so a mistake shared by the writer and the
    // size functions would still show.
    std::uint32_t stated[2];
    std::memcpy(stated, block.data + 1, 8);
    EXPECT_EQ(stated[0], size);  // little-endian on the hosts this runs on
    EXPECT_EQ(stated[1], n);

    mapping out(SIZE);
    ASSERT_NE(out.data, nullptr);
    start = std::chrono::steady_clock::now();
    // A wrong count does not end the test, so the hashes can still show which chunk differs.
    EXPECT_EQ(decompress_block(block.data, out.data, dscratch.data()), n);
    const double decompress_seconds = seconds_since(start);
    std::vector<std::uint64_t> actual = chunk_hashes(out.data, SIZE);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "decompress_block: bytes differ in chunk " << i
                                          << " (from byte " << i * CHUNK << ")";

    // Clears the first decoder's result; otherwise bytes that the checked decoder failed to write
    // would still compare equal.
    std::memset(out.data, 0, SIZE);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(decompress_block_checked(block.data, size, out.data, SIZE, dscratch.data()),
              std::int64_t{n});
    const double checked_seconds = seconds_since(start);
    actual = chunk_hashes(out.data, SIZE);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i])
            << "decompress_block_checked: bytes differ in chunk " << i;

    std::cout << "large block: " << SIZE << " bytes -> " << size << " bytes; compress "
              << compress_seconds << " s, decompress " << decompress_seconds << " s, checked "
              << checked_seconds << " s\n";
}

}  // namespace
}  // namespace slotpack::test
