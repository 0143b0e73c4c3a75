/*
 * Allocates zeroed, page-aligned memory in one piece and divides it into slots a whole number of
 * pages apart.
 */
#include "placement.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace slotpack_bench {

namespace {
std::size_t round_up_to_page(std::size_t n) { return (n + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE; }
}  // namespace

void slot_region::release::operator()(std::uint8_t* p) const noexcept { std::free(p); }

slot_region::slot_region(std::size_t count, std::size_t slot_size, std::size_t offset)
    : stride_(round_up_to_page(offset % PAGE_SIZE + slot_size)), offset_(offset % PAGE_SIZE) {
    // A 4000-byte slot at offset 1024 has a stride of 8192; page multiples suit aligned_alloc.
    const std::size_t total = stride_ * (count == 0 ? 1 : count);
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(PAGE_SIZE, total));
    if (memory == nullptr) throw std::bad_alloc();
    std::memset(memory, 0, total);
    base_.reset(memory);
}

}  // namespace slotpack_bench
