// Buffers flush against inaccessible pages, so that reading or writing one byte outside them
// faults at once, with or without a sanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace slotpack::test {

// Room for up to `capacity` bytes between two pages that can be neither read nor written.
// tail(n) gives n bytes that end where the trailing guard page begins; head(n) gives n bytes
// that start where the leading guard page ends.
class guarded_region {
public:
    explicit guarded_region(std::size_t capacity) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        span_ = (capacity + page_ - 1) / page_ * page_;
        if (span_ == 0) span_ = page_;
        void* map = mmap(nullptr, span_ + 2 * page_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) fail("mmap");
        map_ = static_cast<std::uint8_t*>(map);
        if (mprotect(map_, page_, PROT_NONE) != 0 ||
            mprotect(map_ + page_ + span_, page_, PROT_NONE) != 0)
            fail("mprotect");
    }
    ~guarded_region() { munmap(map_, span_ + 2 * page_); }
    guarded_region(const guarded_region&) = delete;
    guarded_region& operator=(const guarded_region&) = delete;

    std::size_t capacity() const noexcept { return span_; }

    std::uint8_t* tail(std::size_t size) const noexcept {
        if (size > span_) fail("guarded_region too small");
        return map_ + page_ + span_ - size;
    }
    std::uint8_t* head(std::size_t size) const noexcept {
        if (size > span_) fail("guarded_region too small");
        return map_ + page_;
    }

private:
    [[noreturn]] static void fail(const char* what) noexcept {
        std::fprintf(stderr, "guarded_region: %s failed\n", what);
        std::abort();
    }

    std::uint8_t* map_ = nullptr;
    std::size_t page_ = 0;
    std::size_t span_ = 0;
};

}  // namespace slotpack::test
