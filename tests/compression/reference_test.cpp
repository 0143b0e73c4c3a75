// compress_core against a plain writer that takes the format's rules one position at a time,
// with no lookahead, no selecting by masks and no word tricks: the payload and the final
// match_table must agree byte for byte. The data drives every loop of the compressor: dense
// three-byte matches (as in images), matches of four to seven bytes, runs right after
// candidates, literal stretches, incompressible stretches, and ends of the data at every place
// of a group.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compress_core.h"
#include "random.h"
#include "slots.h"

namespace slotpack::test {
namespace {

struct reference_writer {
    explicit reference_writer(const bytes& input) : data(input) {}

    const bytes& data;
    bytes payload;
    bytes table = bytes(8 * 4096, 0);
    std::int64_t p = 0, o = 4, g = 0;
    std::uint32_t c = 0x80000000u;

    std::uint32_t word_at(std::int64_t q) const {
        return data[q] | data[q + 1] << 8 | data[q + 2] << 16 | std::uint32_t{data[q + 3]} << 24;
    }
    void put(std::int64_t at, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) payload[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
    }
    void emit(std::uint64_t value, int count) {
        put(o, value, count);
        o += count;
    }
    std::uint32_t slot_at(std::int64_t q) const {
        return slot_of(data[q], data[q + 1], data[q + 2]);
    }
    std::uint64_t get_slot(std::uint32_t slot) const {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | table[8 * slot + i];
        return v;
    }
    void enter(std::int64_t q) {
        const std::uint64_t v = word_at(q) | static_cast<std::uint64_t>(q) << 32;
        for (int i = 0; i < 8; ++i)
            table[8 * slot_at(q) + i] = static_cast<std::uint8_t>(v >> 8 * i);
    }
    void literal() {
        emit(data[p++], 1);
        c >>= 1;
    }
    void token() { c = c >> 1 | 0x80000000u; }
    void control() { put(g, c >> 1 | 0x80000000u, 4); }

    // The payload size, or 0 for giving up.
    std::uint32_t run() {
        const auto n = static_cast<std::int64_t>(data.size());
        payload.assign(data.size() + 300, 0);
        std::int64_t mark_in = 0, mark_out = 4;
        while (p < 4 && p < n - 9) literal();
        while (p < n - 9) {
            if (c & 1) {
                if (o > n) return 0;
                control();
                g = o;
                o += 4;
                c = 0x80000000u;
                if (o - mark_out > p - mark_in && p > 1000) {
                    for (int burst = 0; burst < 30; ++burst) {
                        if (p + 31 >= n - 9 || o + 35 >= n) break;
                        for (std::int64_t q = p; q < p + 31; ++q) enter(q);
                        put(g, 0x80000000u, 4);
                        for (int i = 0; i < 31; ++i) payload[o + i] = data[p + i];
                        o += 35;
                        p += 31;
                        mark_in = p;
                        mark_out = o;
                        g = o - 4;
                    }
                }
            }
            const std::uint32_t w = word_at(p);
            if (w == word_at(p + 1)) {
                const std::int64_t s = p;
                do p += 4;
                while (p <= n - 13 && word_at(p) == w);
                const std::uint64_t length = p - s, b = w & 0xFF;
                if (length <= 2047) {
                    emit(b << 16 | length << 4 | 15, 3);
                } else {
                    emit(b << 16 | 15, 3);
                    emit(length, 4);
                }
                token();
                continue;
            }
            const std::uint32_t slot = slot_at(p);
            const std::uint64_t old = get_slot(slot);
            const auto old_word = static_cast<std::uint32_t>(old);
            const auto old_position = static_cast<std::int64_t>(old >> 32);
            enter(p);
            if (old_position == 0 || ((w ^ old_word) & 0xFFFFFF) != 0 || p - old_position <= 3) {
                literal();
                continue;
            }
            std::int64_t q = p + 3;
            if (w == old_word) {
                while (q < n - 9 && data[old_position + (q - p)] == data[q]) ++q;
            }
            const std::uint64_t length = q - p, t = std::uint64_t{slot} << 4;
            if (length < 15) {
                emit(t | length, 2);
            } else if (length < 255) {
                emit(t, 2);
                emit(length, 1);
            } else {
                emit(t, 3);
                emit(length, 4);
            }
            p = q;
            token();
        }
        while (p < n) {
            if (c & 1) {
                control();
                g = o;
                o += 4;
                c = 0x80000000u;
            }
            if (p >= 4 && p <= n - 4) enter(p);
            literal();
        }
        c >>= std::countr_zero(c);
        control();
        return static_cast<std::uint32_t>(std::max<std::int64_t>(o, 9));
    }
};

void expect_same_as_reference(const bytes& data, const std::string& what) {
    SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
    reference_writer reference(data);
    const std::uint32_t expected = reference.run();
    bytes payload(data.size() + 234 + 9, 0);
    bytes table(8 * 4096, 0);
    const std::uint32_t size = compress_core(data.data(), payload.data(),
                                             static_cast<std::uint32_t>(data.size()), table.data());
    ASSERT_EQ(size, expected);
    EXPECT_EQ(table, reference.table) << "match_table";
    if (size != 0) {
        EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + size, reference.payload.begin()))
            << "payload";
    }
}

// Colour pixels: each row repeats the one above with small changes, and pixels repeat their
// neighbours often, so that most tokens are three-byte matches with a few longer ones.
bytes pixels(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out;
    const std::size_t row = 3 * (20 + r.below(40));
    while (out.size() < size) {
        const std::size_t at = out.size();
        const std::uint32_t pick = r.below(16);
        if (at >= row && pick < 9) {
            for (int i = 0; i < 3; ++i) out.push_back(out[at - row + i]);
        } else if (at >= 3 && pick < 13) {
            for (int i = 0; i < 3; ++i) out.push_back(out[at - 3 + i]);
        } else {
            for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(r.below(8) * 32));
        }
    }
    out.resize(size);
    return out;
}

// Pieces of every kind that changes the compressor's path: random bytes, runs (some straight
// after a copy, so that a run starts where a candidate ends), short periods, copies from 4 to
// 24 bytes back and from further, copies that agree on three bytes and differ in the fourth.
bytes pieces(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out;
    while (out.size() < size) {
        const std::uint32_t length = 1 + r.below(24);
        switch (r.below(7)) {
            case 0:
                r.append(out, length);
                break;
            case 1:
                out.insert(out.end(), length + 4, r.byte());
                break;
            case 2: {
                const std::uint32_t period = 1 + r.below(8);
                for (std::uint32_t i = 0; i < length + 8; ++i)
                    out.push_back(out.size() >= period ? out[out.size() - period] : r.byte());
                break;
            }
            case 3:
            case 4: {
                if (out.size() < 4) {
                    r.append(out, 4);
                    break;
                }
                const std::uint32_t reach = r.below(2) == 0 ? 24 : 3000;
                const std::size_t distance = std::min<std::size_t>(4 + r.below(reach), out.size());
                for (std::uint32_t i = 0; i < length; ++i)
                    out.push_back(out[out.size() - distance]);
                break;
            }
            default: {
                if (out.size() < 64) {
                    r.append(out, 4);
                    break;
                }
                const std::size_t distance = 4 + r.below(60);
                for (int i = 0; i < 3; ++i) out.push_back(out[out.size() - distance]);
                out.push_back(r.byte());
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

TEST(CompressCoreReference, PixelsAtEveryEnd) {
    const bytes data = pixels(1600, 1);
    for (std::size_t n = 1200; n <= data.size(); ++n)
        expect_same_as_reference(bytes(data.begin(), data.begin() + n), "pixels");
}

TEST(CompressCoreReference, PiecesAtEveryEnd) {
    const bytes data = pieces(1600, 2);
    for (std::size_t n = 0; n <= data.size(); ++n)
        expect_same_as_reference(bytes(data.begin(), data.begin() + n), "pieces");
}

TEST(CompressCoreReference, LargeMixes) {
    for (std::uint64_t seed = 10; seed < 18; ++seed) {
        expect_same_as_reference(pixels(150000 + seed * 777, seed), "pixels");
        expect_same_as_reference(pieces(150000 + seed * 555, seed), "pieces");
    }
    // Pixels, then random bytes long enough for bursts, then pixels again.
    bytes data = pixels(40000, 30);
    const bytes noise = random_bytes(20000, 31);
    data.insert(data.end(), noise.begin(), noise.end());
    const bytes more = pixels(40000, 32);
    data.insert(data.end(), more.begin(), more.end());
    expect_same_as_reference(data, "pixels, random, pixels");
}

}  // namespace
}  // namespace slotpack::test
