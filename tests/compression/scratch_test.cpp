// Scratch areas at any address and with any prior contents, history_count, and the settings.
#include <slotpack/block.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "data.h"

namespace slotpack::test {
namespace {

constexpr std::size_t TABLE_OFFSET = 8;  // from the aligned start, after history_count and a gap

// A stretch of memory that starts on an 8-byte boundary, holding a scratch area at `offset`
// (0 to 7) and `size` bytes for it.
struct area_stretch {
    bytes storage;
    // Points into the buffer of storage, so storage may be overwritten in place but not resized
    // once this is set.
    std::uint8_t* base;
    area_stretch(std::size_t size, std::uint8_t fill) : storage(size + 16, fill) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        // An address with remainder 3 skips 5 bytes; the outer % 8 turns the 8 of an aligned
        // address into 0. At most 7 of the 16 spare bytes are used up here, so at least size + 9
        // remain from base on.
        base = storage.data() + ((8 - address % 8) % 8);
    }
};

// Offset from the address passed to history_count: that address with its three low bits
// cleared, plus 8.
std::size_t history_offset(std::size_t offset) { return 8 - offset; }

// Little-endian on any host. The top byte is widened first because, as an int, a value of 0x80 or
// more shifted by 24 would run into the sign bit.
std::uint32_t read32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// 9200 bytes in three stretches: repeating words, noise, and a long run of spaces. They are built
// on the first call and shared, so blocks made by different tests and scratch areas can be
// compared.
const bytes& sample() {
    static const bytes data = [] {
        bytes d = text_like(5000, 3);
        const bytes r = random_bytes(1200, 4);
        d.insert(d.end(), r.begin(), r.end());
        d.insert(d.end(), 3000, 0x20);
        return d;
    }();
    return data;
}

// compress_block is not told the destination's capacity, so the block starts at the full bound.
// Cutting it to the returned size makes a comparison of two results cover their lengths too.
bytes compress_with(std::uint8_t* area) {
    const bytes& data = sample();
    bytes block(compress_bound(static_cast<std::uint32_t>(data.size())));
    block.resize(
        compress_block(data.data(), block.data(), static_cast<std::uint32_t>(data.size()), area));
    return block;
}

TEST(CompressScratch, SameBlockAtEveryAddressAndWithAnyPriorContents) {
    area_stretch zeroed(COMPRESS_SCRATCH_SIZE + 8, 0);
    const bytes reference = compress_with(zeroed.base);
    // A stored block of this header size starts with 0x06. The test stops unless the sample was
    // really compressed, since the table checks below depend on that.
    ASSERT_EQ(reference[0], 0x07);

    for (std::size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        // At offset 3 the count lies 5 bytes into the area and the table 13. Measured from base
        // they stay at 8 and 16 for all eight offsets.
        const std::size_t h = history_offset(offset);
        // Zeroed area at this address: the table it leaves is the one every byte of which
        // must be written when the area starts out full of other bytes.
        area_stretch clean(COMPRESS_SCRATCH_SIZE + 8, 0);
        EXPECT_EQ(compress_with(clean.base + offset), reference);

        area_stretch dirty(COMPRESS_SCRATCH_SIZE + 8, 0xA5);
        std::uint8_t* area = dirty.base + offset;
        EXPECT_EQ(compress_with(area), reference);
        // The fill makes this 0xA5A5A5A5 beforehand, so a zero can only come from the call.
        EXPECT_EQ(read32(area + h), 0u) << "history_count not cleared";
        for (std::size_t i = 0; i < h; ++i)
            EXPECT_EQ(area[i], 0xA5) << "before the aligned start: " << i;
        for (std::size_t i = h + 4; i < h + 8; ++i)
            EXPECT_EQ(area[i], 0xA5) << "gap after history_count: " << i;
        const std::uint8_t* table = area + h + TABLE_OFFSET;
        const std::uint8_t* clean_table = clean.base + offset + h + TABLE_OFFSET;
        // Both runs compress the same data at the same offset, so an entry left unwritten would
        // show up as 0xA5 bytes against the zeros of the clean area.
        EXPECT_TRUE(std::equal(table, table + 32768, clean_table)) << "match_table not rewritten";
        // The scratch size is 32784, so at offset 0 the table ends exactly there and 8 guard bytes
        // follow; at offset 7 it ends at 32777 and 15 follow.
        for (std::size_t i = h + TABLE_OFFSET + 32768; i < COMPRESS_SCRATCH_SIZE + 8; ++i)
            EXPECT_EQ(area[i], 0xA5) << "after the table: " << i;
    }
}

// Empty data, and data too large for the header's 32-bit compressed size, are refused before
// anything is read or written.
TEST(CompressScratch, RefusedSizesWriteNothing) {
    for (const std::uint32_t size : {0u, MAX_BLOCK_SIZE + 1, 0xFFFFFFFFu}) {
        area_stretch area(COMPRESS_SCRATCH_SIZE, 0x3C);
        bytes destination(64, 0x77);
        // One real byte stands behind sizes of up to 4 GiB, so the size has to be refused before
        // the source is walked.
        const std::uint8_t source = 1;
        EXPECT_EQ(compress_block(&source, destination.data(), size, area.base), 0u) << size;
        EXPECT_EQ(destination, bytes(64, 0x77));
        // Comparing storage rather than the area also covers the padding on both sides of it.
        EXPECT_EQ(area.storage, bytes(COMPRESS_SCRATCH_SIZE + 16, 0x3C));
    }
}

TEST(DecompressScratch, SameBytesAtEveryAddressAndWithAnyPriorContents) {
    const bytes& data = sample();
    area_stretch cscratch(COMPRESS_SCRATCH_SIZE, 0);
    const bytes block = compress_with(cscratch.base);

    for (std::size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        const std::size_t h = history_offset(offset);
        for (const bool noisy : {false, true}) {
            area_stretch stretch(DECOMPRESS_SCRATCH_SIZE + 8, 0);
            if (noisy) {
                const bytes noise = random_bytes(stretch.storage.size(), offset + 1);
                std::copy(noise.begin(), noise.end(), stretch.storage.begin());
            }
            // Noise has no single fill value to test against, so the untouched bytes are compared
            // with this copy. It is indexed from the start of storage, hence `start` below.
            const bytes before = stretch.storage;
            std::uint8_t* area = stretch.base + offset;
            bytes out(data.size(), 0xEE);
            EXPECT_EQ(decompress_block(block.data(), out.data(), area), data.size());
            EXPECT_EQ(out, data);
            // Only the noisy round proves the write, as the other one starts with zeros here.
            EXPECT_EQ(read32(area + h), 0u) << "history_count not cleared";
            const std::size_t start = static_cast<std::size_t>(area - stretch.storage.data());
            for (std::size_t i = 0; i < h; ++i) EXPECT_EQ(area[i], before[start + i]);
            for (std::size_t i = h + 4; i < h + 8; ++i) EXPECT_EQ(area[i], before[start + i]);
            // The decoder's table takes 16384 bytes, half the compressor's. Its contents are not
            // compared, only what surrounds it.
            for (std::size_t i = h + TABLE_OFFSET + 16384; i < DECOMPRESS_SCRATCH_SIZE + 8; ++i)
                EXPECT_EQ(area[i], before[start + i]) << "after the table: " << i;
        }
    }
}

// Fresh bytes offer neither a match nor a run, so the block is stored: a 9-byte header plus 1000
// bytes gives 1009.
TEST(DecompressBlock, StoredBlockCopiesTheDecompressedSize) {
    const bytes data = fresh(1000);
    area_stretch cscratch(COMPRESS_SCRATCH_SIZE, 0), dscratch(DECOMPRESS_SCRATCH_SIZE, 0x99);
    bytes block(compress_bound(1000));
    ASSERT_EQ(compress_block(data.data(), block.data(), 1000, cscratch.base), 1009u);
    ASSERT_EQ(block[0], 0x06);
    // The decoder takes its length from the block alone; the 100 spare bytes reveal a copy that
    // runs past it.
    bytes out(1100, 0x42);
    EXPECT_EQ(decompress_block(block.data(), out.data(), dscratch.base), 1000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(bytes(out.begin() + 1000, out.end()), bytes(100, 0x42));
}

TEST(DecompressBlock, EmptyBlockWritesNothing) {
    // compress_block never makes such a block; whichever flags it carries, nothing is written.
    const bytes headers[] = {
        {0x04, 0x03, 0x00},
        {0x05, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0},
        {0x06, 0x09, 0, 0, 0, 0, 0, 0, 0},
        {0x07, 0x12, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0}};
    // In each header the second byte equals the length of the whole array: 3, 12, 9 and 18.
    for (const bytes& block : headers) {
        area_stretch dscratch(DECOMPRESS_SCRATCH_SIZE, 0x99);
        bytes out(16, 0x42);
        EXPECT_EQ(decompress_block(block.data(), out.data(), dscratch.base), 0u);
        EXPECT_EQ(out, bytes(16, 0x42));
        // The base is aligned, so the count is at 8. It is cleared even when there is nothing to
        // decode, for stored and compressed blocks alike.
        EXPECT_EQ(read32(dscratch.base + 8), 0u);
    }
}

TEST(BlockSetting, FixedValuesAndOutOfRange) {
    const std::int32_t values[] = {0, 32784, 16400, 0, 1, 1, 0, 1, 3, 0};
    for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(block_setting(i), values[i]) << i;
    for (const std::int32_t i : {10, 11, -1, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()})
        EXPECT_EQ(block_setting(i), -1) << i;
    // 32784 is the 32768-byte table plus 16: up to 8 bytes to reach the aligned start, 4 for the
    // count and 4 for the gap. Setting 2 adds the same 16 to 16384.
    EXPECT_EQ(static_cast<std::size_t>(block_setting(1)), COMPRESS_SCRATCH_SIZE);
    EXPECT_EQ(static_cast<std::size_t>(block_setting(2)), DECOMPRESS_SCRATCH_SIZE);
}

}  // namespace
}  // namespace slotpack::test
