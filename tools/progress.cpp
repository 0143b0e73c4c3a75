#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace slotpack::tool {
namespace {
// Work shorter than this shows no line at all; after it the line is refreshed this often.
constexpr auto FIRST_SHOWN = std::chrono::milliseconds(500);
constexpr auto REFRESH = std::chrono::milliseconds(250);
}  // namespace

bool stderr_is_terminal() { return isatty(2) == 1; }

progress_line::progress_line(bool enabled, std::string name, std::uint64_t input_size,
                             bool input_is_original)
    : enabled_(enabled),
      name_(std::move(name)),
      input_size_(input_size),
      input_is_original_(input_is_original),
      start_(clock::now()),
      next_(start_ + FIRST_SHOWN) {}

void progress_line::update(std::uint64_t original, std::uint64_t compressed) {
    if (!enabled_) return;
    const auto now = clock::now();
    if (now < next_) return;
    next_ = now + REFRESH;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double ratio =
        compressed == 0 ? 0.0 : static_cast<double>(original) / static_cast<double>(compressed);
    // The share of a known input; a file that grows while it is read stays at 100%.
    std::string share;
    if (input_size_ > 0) {
        const std::uint64_t done = input_is_original_ ? original : compressed;
        share = std::to_string(done >= input_size_ ? 100 : done * 100 / input_size_) + "% ";
    }
    std::fprintf(stderr, "\r%s: %s%.1f MiB done, ratio %.3f, %.0f MB/s\x1b[K", name_.c_str(),
                 share.c_str(), static_cast<double>(original) / (1 << 20), ratio,
                 static_cast<double>(original) / 1e6 / seconds);
    std::fflush(stderr);
    shown_ = true;
}

void progress_line::clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace slotpack::tool
