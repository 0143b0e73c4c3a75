// The content checksum of a frame: XXH64 with seed 0 of the whole content, given in pieces.
//
// It sees every byte of a frame in order, on one thread at a time, so at many threads its speed
// bounds the frame's. Its four lanes advance over 32-byte stripes; where the CPU has 64-bit
// vector multiplies (x86-64 with AVX-512 VL and DQ), the four lanes go in one vector register,
// whose one chain of add, rotate and multiply per stripe beats the eight scalar multiplies of a
// stripe. Both ways give the same digest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotpack::frame_detail {

// Advances the four lanes over the `size` bytes at `data`, a multiple of 32.
using stripes_function = void (*)(std::uint64_t* lanes, const std::uint8_t* data,
                                  std::size_t size) noexcept;
void scalar_stripes(std::uint64_t* lanes, const std::uint8_t* data, std::size_t size) noexcept;
// The vector way where this CPU has it, else the scalar one.
stripes_function fastest_stripes() noexcept;

class content_hash {
public:
    explicit content_hash(stripes_function stripes = fastest_stripes()) noexcept
        : stripes_(stripes) {
        reset();
    }
    void reset() noexcept;
    void update(const std::uint8_t* data, std::size_t size) noexcept;
    std::uint64_t digest() const noexcept;

private:
    stripes_function stripes_;
    std::uint64_t lanes_[4];
    std::uint8_t buffer_[32];  // the start of a stripe not yet whole
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace slotpack::frame_detail
