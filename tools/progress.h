// The progress line on standard error: the share of the input done when its size is known, bytes
// done, ratio so far and speed, for long work on a terminal only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace slotpack::tool {

class progress_line {
public:
    // Shows nothing unless `enabled`; the caller decides (a terminal, not quiet). `input_size`
    // is the size of the input, 0 when unknown; `input_is_original` says whether the input is
    // the uncompressed side (compressing) or the compressed one.
    progress_line(bool enabled, std::string name, std::uint64_t input_size = 0,
                  bool input_is_original = true);
    ~progress_line() { clear(); }

    // Totals so far, uncompressed and compressed, from one thread. Cheap when nothing is due.
    void update(std::uint64_t original, std::uint64_t compressed);
    void clear();

private:
    using clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::string name_;
    std::uint64_t input_size_;
    bool input_is_original_;
    clock::time_point start_, next_;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();

}  // namespace slotpack::tool
