#include "read_ahead.h"

namespace slotpack::tool {

read_ahead::read_ahead(input_file& in, std::size_t piece) : in_(in), piece_(piece) {
    for (auto& buffer : buffers_) buffer.reserve(piece);
    thread_ = std::thread([this] { run(); });
}

read_ahead::~read_ahead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Buffer n % 2 holds piece n (from 0). The reader may fill piece n once the user has asked for
// piece n - 1 (taken_ >= n), and so is through with piece n - 2, the buffer's last piece.
void read_ahead::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || read_ < 2 || read_ <= taken_; });
        if (stopping_) return;
        const std::size_t slot = read_ % 2;
        lock.unlock();
        std::size_t size = 0;
        std::exception_ptr error;
        try {
            size = in_.read(buffers_[slot].data.get(), piece_);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        sizes_[slot] = size;
        error_ = error;
        ++read_;
        at_end_ = error != nullptr || size < piece_;
        changed_.notify_all();
        if (at_end_) return;
    }
}

read_ahead::piece read_ahead::next() {
    std::unique_lock lock(mutex_);
    if (at_end_ && taken_ == read_) return {buffers_[0].data.get(), 0};
    ++taken_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return read_ >= taken_; });
    const std::size_t slot = (taken_ - 1) % 2;
    if (taken_ == read_ && error_) std::rethrow_exception(error_);
    return {buffers_[slot].data.get(), sizes_[slot]};
}

}  // namespace slotpack::tool
