// Page-aligned buffers with every block at the same offset within its page.
//
// Copies of tens of kilobytes slow down many times over when the destination lies 1 to 31
// bytes past the source modulo 4096: the loads then seem to depend on stores just made
// (4K aliasing). Whether a codec meets that trap would depend on where malloc happened to put
// the buffers, so every block of input, compressed data and output gets a slot of its own that
// starts at a chosen offset from a page boundary, the same for every block and every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace slotpack_bench {

inline constexpr std::size_t PAGE_SIZE = 4096;

// Offsets from a page boundary, in bytes, of the three kinds of slot.
struct placement {
    std::size_t input = 0;
    std::size_t compressed = 1024;
    std::size_t output = 2048;
};

// `count` slots of `slot_size` bytes, each at `offset` past a page boundary, on pages already
// touched so that no page fault falls into a timed run.
class slot_region {
public:
    slot_region(std::size_t count, std::size_t slot_size, std::size_t offset);

    std::uint8_t* slot(std::size_t index) const { return base_.get() + offset_ + index * stride_; }

private:
    struct release {
        void operator()(std::uint8_t* p) const noexcept;
    };
    std::unique_ptr<std::uint8_t, release> base_;
    std::size_t stride_;
    std::size_t offset_;
};

}  // namespace slotpack_bench
