// The conversion of bin.txt's digit groups to bytes, one piece of input at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bitconv {

// The program reads its input in pieces of this size; the conversion itself works on pieces of
// any size.
inline constexpr std::size_t input_chunk_size = 256 * 1024;

// Where the conversion stands between two pieces of the same input. A fresh state is the start
// of the input.
struct convert_state {
    // The digits of the current group, the latest in bit 0; a byte keeps only the low 8 bits.
    std::uint32_t group = 0;
    // 1 when the last byte taken was a digit, so that a space now ends a group; 0 in a run of
    // spaces that follows a group.
    std::uint32_t in_group = 0;
    // False until the first byte of the input has been taken.
    bool started = false;
};

// Converts the `size` bytes at `input`, which continue the input that `state` has seen, and
// writes the bytes of the groups that end in them to `output`, which has room for `size` bytes.
// Returns the number of bytes written; the bytes of `output` after them may have been written
// over as well.
//
// The rules: a '1' is a 1 digit and every other byte but the space a 0 digit; a space ends the
// group before it and a run of spaces is one separator; the first byte of the input is a digit
// even when it is a space. A group's byte is its last 8 digits, the last one lowest. A group
// that no space follows stays in `state` and, at the end of the input, writes nothing.
std::size_t convert(convert_state& state, const std::uint8_t* input, std::size_t size,
                    std::uint8_t* output) noexcept;

// The instructions that convert uses on this processor: "AVX-512", "SSE2" or "portable".
const char* conversion_path() noexcept;

}  // namespace bitconv
