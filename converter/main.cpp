// bitconv: converts the digit groups of bin.txt in the current directory to the bytes of
// rus.txt, or writes the usage text to readme.txt when there is no bin.txt. Arguments are
// ignored; the exit status is 0 on every path, failures are told by a message on standard
// output without a line break.
#include <cstdint>
#include <cstdio>

#include "convert.h"
#include "file.h"

namespace {

using namespace bitconv;

// 99 characters and the terminating zero, which the usage file receives too.
constexpr char usage_text[] =
    "To use this program create bin.txt and put there binary. Then just run it and result is in "
    "rus.txt.";
static_assert(sizeof usage_text == 100);

void say(const char* message) { std::fputs(message, stdout); }

enum class outcome { done, read_failed, write_failed };

// The output of several pieces gathers before one write: a write per piece (about 29 KiB from
// a piece of digit groups) costs a file system such as ext4 far more per byte.
constexpr std::size_t output_buffer_size = 2 * input_chunk_size;

// Converts the whole input to the output, a piece at a time, in constant memory. The output
// leaves its buffer with one write when the next piece might not fit, and before a failed read
// is reported, so that rus.txt then holds what the bytes read until then gave. The buffers
// live on the stack, well inside the main thread's (2 MiB on Windows, 8 MiB on Linux), so that
// there is no allocation to fail.
outcome convert_all(file input, file output) {
    std::uint8_t in[input_chunk_size];
    std::uint8_t out[output_buffer_size];
    convert_state state;
    std::size_t held = 0;
    for (;;) {
        std::size_t got = 0;
        const bool read = read_file(input, in, sizeof in, got);
        if (!read || got == 0) {
            if (held != 0 && !append_file(output, out, held) && read) return outcome::write_failed;
            return read ? outcome::done : outcome::read_failed;
        }
        // A piece gives at most one byte for each of its bytes.
        held += convert(state, in, got, out + held);
        if (sizeof out - held < sizeof in) {
            if (!append_file(output, out, held)) return outcome::write_failed;
            held = 0;
        }
    }
}

}  // namespace

int main() {
    const file input = open_for_reading("bin.txt");
    if (!is_open(input)) {
        const file usage = create_for_writing("readme.txt");
        if (!is_open(usage)) {
            say("can't create file readme.txt. Exit...");
            return 0;
        }
        append_file(usage, usage_text, sizeof usage_text);
        close_file(usage);
    }

    const file output = create_for_writing("rus.txt");
    if (!is_open(output)) {
        if (is_open(input)) close_file(input);
        say("can't create file rus.txt. Exit...");
        return 0;
    }
    if (!is_open(input)) {
        close_file(output);
        return 0;
    }

    outcome result = convert_all(input, output);
    close_file(input);
    // The output's bytes are complete only when its close succeeds as well.
    if (!close_file(output) && result == outcome::done) result = outcome::write_failed;
    if (result == outcome::read_failed) say("can't read file bin.txt. Exit...");
    if (result == outcome::write_failed) say("can't write file rus.txt. Exit...");
    return 0;
}
