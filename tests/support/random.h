// The one pseudo-random generator of the tests and the fuzz targets: splitmix64, a fixed, fast
// stream of numbers that is the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace slotpack::test {

using bytes = std::vector<std::uint8_t>;

// splitmix64's finaliser: every bit of the result depends on every bit of `z`. Also serves as
// a hash of one 64-bit word.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class random_stream {
public:
    explicit random_stream(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t next() noexcept { return mix64(state_ += 0x9E3779B97F4A7C15ull); }
    std::uint8_t byte() noexcept { return static_cast<std::uint8_t>(next() >> 56); }
    // A number from 0 to n - 1 (n above 0).
    std::uint32_t below(std::uint32_t n) noexcept { return static_cast<std::uint32_t>(next() % n); }
    // Appends `count` bytes of the stream to `out`.
    void append(bytes& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(byte());
    }

private:
    std::uint64_t state_;
};

inline bytes random_bytes(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out(size);
    for (auto& b : out) b = r.byte();
    return out;
}

}  // namespace slotpack::test
