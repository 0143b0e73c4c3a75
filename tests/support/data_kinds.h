// Generated data of every kind that the round-trip tests use, at the sizes where the format
// changes shape; shared by the tests of every writer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

#include "data.h"
#include "random.h"

namespace slotpack::test {

// Sizes at which the format changes shape: tiny blocks, the header switch at 215/216, group
// boundaries of 31 items, the first test for incompressible data after 1000 bytes, run forms.
inline std::vector<std::size_t> boundary_sizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 64; ++n) sizes.push_back(n);
    for (std::size_t groups = 3; groups <= 8; ++groups)
        for (std::size_t n = 31 * groups - 1; n <= 31 * groups + 1; ++n) sizes.push_back(n);
    for (std::size_t n : {213,  214,  215,  216,  217,  999,  1000, 1001, 1023,  1024,
                          1025, 2043, 2044, 2047, 2048, 2049, 2057, 4096, 65539, 300000})
        sizes.push_back(n);
    return sizes;
}

inline bytes periodic(std::size_t size, std::size_t period, std::uint64_t seed) {
    bytes pattern = fresh(period, seed);
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = pattern[i % period];
    return out;
}

// Runs of every length from 4 to 20 and around the 12-bit run limit, of changing bytes.
inline bytes runs(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out;
    const std::size_t lengths[] = {4,  5,  6,  7,  8,  9,    10,   11,   12,   13,   14,  15,
                                   16, 17, 18, 19, 20, 2043, 2044, 2047, 2048, 2049, 2052};
    for (std::size_t i = 0; out.size() < size; ++i) {
        out.insert(out.end(), lengths[i % std::size(lengths)], r.byte());
        out.push_back(r.byte());
    }
    out.resize(size);
    return out;
}

// Random bytes with copies of 3 to 16 and 253 to 256 bytes from up to 2000 bytes back.
inline bytes matches(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out;
    const std::size_t lengths[] = {3,  4,  5,  6,  7,  8,   9,   10,  11,
                                   12, 13, 14, 15, 16, 253, 254, 255, 256};
    for (std::size_t i = 0; out.size() < size; ++i) {
        for (int k = 0; k < 8; ++k) out.push_back(r.byte());
        const std::size_t length = lengths[i % std::size(lengths)];
        const std::size_t distance =
            4 + r.below(static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - 3, 2000)));
        const std::size_t from = out.size() - std::min(distance, out.size());
        for (std::size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    }
    out.resize(size);
    return out;
}

// A random stretch, then zeros: compressible data after the switch to copying literals.
inline bytes random_then_zeros(std::size_t size, std::uint64_t seed) {
    bytes out = random_bytes(std::min<std::size_t>(size, 1500), seed);
    out.resize(size, 0);
    return out;
}

struct data_kind {
    const char* name;
    std::function<bytes(std::size_t)> make;
};

inline void PrintTo(const data_kind& k, std::ostream* os) { *os << k.name; }

inline std::vector<data_kind> kinds() {
    std::vector<data_kind> k = {
        {"random", [](std::size_t n) { return random_bytes(n, n + 1); }},
        {"text", [](std::size_t n) { return text_like(n, n + 2); }},
        {"fresh", [](std::size_t n) { return fresh(n, n + 3); }},
        {"zeros", [](std::size_t n) { return bytes(n, 0); }},
        {"runs", [](std::size_t n) { return runs(n, n + 4); }},
        {"matches", [](std::size_t n) { return matches(n, n + 5); }},
        {"random_then_zeros", [](std::size_t n) { return random_then_zeros(n, n + 6); }},
    };
    static const char* const period_names[] = {"period2", "period3", "period4", "period5",
                                               "period6", "period7", "period8"};
    for (std::size_t p = 2; p <= 8; ++p)
        k.push_back({period_names[p - 2], [p](std::size_t n) { return periodic(n, p, p); }});
    return k;
}

}  // namespace slotpack::test
