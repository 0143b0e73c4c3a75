#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace slotpack::tool {
namespace {
// Work shorter than this shows no line at all; after it the line is refreshed this often.
constexpr auto FIRST_SHOWN = std::chrono::milliseconds(500);
constexpr auto REFRESH = std::chrono::milliseconds(250);
}  // namespace

bool stderr_is_terminal() { return isatty(2) == 1; }

progress_line::progress_line(bool enabled, std::string name)
    : enabled_(enabled),
      name_(std::move(name)),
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
    std::fprintf(stderr, "\r%s: %.1f MiB done, ratio %.3f, %.0f MB/s\x1b[K", name_.c_str(),
                 static_cast<double>(original) / (1 << 20), ratio,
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
