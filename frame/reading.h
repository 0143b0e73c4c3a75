// Reading a file through the caller's pread-like function: whole pieces or up to a size, and a
// small window that serves the many short reads of a walk over headers with few calls.
#pragma once

#include <slotpack/frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format.h"

namespace slotpack::frame_format {

// A file held in memory, read through read_memory.
struct memory_file {
    const std::uint8_t* data;
    std::size_t size;
};

inline std::int64_t read_memory(void* context, std::uint64_t offset, void* buffer,
                                std::size_t size) {
    const auto& file = *static_cast<const memory_file*>(context);
    if (offset >= file.size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - offset));
    copy_bytes(buffer, file.data + offset, n);
    return static_cast<std::int64_t>(n);
}

// Reads through the caller's function: `exactly` gives truncated at the end of the file.
struct reader {
    frame_read_function read;
    void* context;
    frame_advise_function advise = nullptr;  // the caller's, or none

    // Up to `size` bytes: fewer only at the end of the file; -1 on failure.
    std::int64_t some(std::uint64_t offset, void* buffer, std::size_t size) const {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const std::int64_t got = read(context, offset + done, out + done, size - done);
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }
    frame_error exactly(std::uint64_t offset, void* buffer, std::size_t size) const {
        const std::int64_t got = some(offset, buffer, size);
        if (got < 0) return frame_error::read_failed;
        return static_cast<std::size_t>(got) < size ? frame_error::truncated : frame_error::none;
    }
};

// A reader that keeps the last WINDOW bytes it read around, so that the headers of small
// blocks, a few bytes each and close together, come from one call of the caller's function.
// Reads of a window or more go straight through. Throws std::bad_alloc.
class window_reader {
public:
    // A page: small beside a block, so that a walk over large blocks reads little it skips.
    static constexpr std::size_t WINDOW = 4096;

    explicit window_reader(const reader& in)
        : in_(in), window_(std::make_unique_for_overwrite<std::uint8_t[]>(WINDOW)) {}

    std::int64_t some(std::uint64_t offset, void* buffer, std::size_t size) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t at = offset + done;
            if (at >= start_ && at - start_ < held_) {
                const std::size_t n =
                    std::min<std::size_t>(size - done, static_cast<std::size_t>(held_ - (at - start_)));
                std::copy_n(window_.get() + (at - start_), n, out + done);
                done += n;
                continue;
            }
            if (size - done >= WINDOW) {
                const std::int64_t got = in_.some(at, out + done, size - done);
                if (got < 0) return -1;
                return static_cast<std::int64_t>(done + static_cast<std::size_t>(got));
            }
            const std::int64_t got = in_.some(at, window_.get(), WINDOW);
            if (got < 0) return -1;
            start_ = at;
            held_ = static_cast<std::size_t>(got);
            if (held_ == 0) break;
        }
        return static_cast<std::int64_t>(done);
    }
    frame_error exactly(std::uint64_t offset, void* buffer, std::size_t size) {
        const std::int64_t got = some(offset, buffer, size);
        if (got < 0) return frame_error::read_failed;
        return static_cast<std::size_t>(got) < size ? frame_error::truncated : frame_error::none;
    }
    // The bytes from `offset` that the window holds, read before: their count, 0 for none.
    std::size_t held(std::uint64_t offset, const std::uint8_t*& data) const {
        if (offset < start_ || offset - start_ >= held_) return 0;
        data = window_.get() + (offset - start_);
        return static_cast<std::size_t>(held_ - (offset - start_));
    }

private:
    reader in_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

}  // namespace slotpack::frame_format
