// The progress line on standard error: bytes done, ratio so far and speed, for long work on a
// terminal only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace slotpack::tool {

class progress_line {
public:
    // Shows nothing unless `enabled`; the caller decides (a terminal, not quiet).
    progress_line(bool enabled, std::string name);
    ~progress_line() { clear(); }

    // Totals so far, uncompressed and compressed, from one thread. Cheap when nothing is due.
    void update(std::uint64_t original, std::uint64_t compressed);
    void clear();

private:
    using clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::string name_;
    clock::time_point start_, next_;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();

}  // namespace slotpack::tool
