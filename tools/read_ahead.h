// Reading a file a piece ahead of its user, on a thread of its own, so that the thread that feeds
// the frame library spends no time in read().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "files.h"

namespace slotpack::tool {

class read_ahead {
public:
    // Starts reading `in` in pieces of `piece` bytes. For a regular file only: the thread is
    // joined on destruction, which must not wait for a terminal or a pipe.
    read_ahead(input_file& in, std::size_t piece);
    // Stops the reading and waits for the thread.
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    struct piece {
        const std::uint8_t* data;
        std::size_t size;  // below the piece size only at the end of the input
    };
    // The next piece, which stays valid until the next call; the piece before it is read into
    // again. Throws the reader's tool_error where it met one.
    piece next();

private:
    void run() noexcept;

    input_file& in_;
    std::size_t piece_;
    byte_buffer buffers_[2];
    std::size_t sizes_[2] = {0, 0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t read_ = 0;   // pieces read
    std::uint64_t taken_ = 0;  // pieces given to the user
    bool at_end_ = false;      // the reader has read the last piece, or failed
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace slotpack::tool
