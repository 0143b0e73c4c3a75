// What the converter's tests share: the table of conversion cases, an independent reference
// conversion, and a generator of large inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "random.h"

namespace slotpack::test {

using namespace std::string_literals;

struct conversion_case {
    const char* name;
    std::string input;   // bin.txt
    std::string output;  // rus.txt
};

// Printed by gtest as the case's name.
inline void PrintTo(const conversion_case& c, std::ostream* os) { *os << c.name; }

// The parts one after the other (in place of operator+, on which GCC 12 gives a false
// -Wrestrict warning).
inline std::string join(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) joined += part;
    return joined;
}

inline const std::vector<conversion_case>& conversion_cases() {
    static const std::vector<conversion_case> cases = {
        {"empty", "", ""},
        {"one_digit_no_space", "1", ""},
        {"one_digit", "1 ", "\x01"},
        {"two_letters", "01000001 01000010 ", "AB"},
        {"last_group_without_space", "01000001 01000010", "A"},
        {"line_feed_is_a_digit", "101 110\n", "\x05"},
        {"line_break_after_last_space", "101 110 \r\n", "\x05\x06"},
        {"nine_digits", "111111111 ", "\xFF"},
        {"only_one_shifted_out", "100000000 ", "\x00"s},
        {"space_runs", "1   1   ", "\x01\x01"},
        {"carriage_return_line_feed_digits", "1\r\n1 ", "\x09"},
        {"other_characters_are_zeros", "2 a ", "\x00\x00"s},
        {"leading_space", " 1 ", "\x01"},
        {"two_leading_spaces", "  1 ", "\x00\x01"s},
        {"three_leading_spaces", "   1 ", "\x00\x01"s},
        {"only_a_space", " ", ""},
        {"only_two_spaces", "  ", "\x00"s},
        {"zero_byte_tab_and_high_bytes", "\0001 \t1 1\377\2001 "s, "\x01\x01\x09"s},
        {"three_bytes", "11111111 00000000 10101010 ", "\xFF\x00\xAA"s},
        {"line_feed_after_space", "1 \n", "\x01"},
        {"long_group", join({std::string(70, '1'), "01010101 "}), "\x55"},
        {"long_space_run", join({"1", std::string(150, ' '), "11 "}), "\x01\x03"},
        {"group_across_blocks", join({std::string(63, '0'), "11", std::string(64, ' '), "1 "}),
         "\x03\x01"},
    };
    return cases;
}

// The conversion as one pass over the whole input followed by a zero byte, which ends no
// group: a byte is taken as a digit, and when a space follows it the group ends and the
// position moves past the whole run of spaces. Written apart from the converter, so that the
// tests compare two ways of doing it.
inline std::string reference_convert(std::string_view input) {
    std::string buffer(input);
    buffer.push_back('\0');
    std::string output;
    std::uint8_t digits = 0;
    std::size_t position = 0;
    while (position < input.size()) {
        if (buffer[position++] == '1') digits |= 1;
        if (buffer[position] == ' ') {
            while (buffer[position] == ' ') ++position;
            output.push_back(static_cast<char>(digits));
            digits = 0;
        } else {
            digits = static_cast<std::uint8_t>(digits << 1);
        }
    }
    return output;
}

// `size` bytes of groups of every length up to long ones, of '0', '1' and bytes that are 0
// digits, parted by runs of spaces from one to long ones, starting now and then with spaces.
inline std::string generate_input(std::size_t size, std::uint64_t seed) {
    static constexpr char others[] = {'0', '2', 'a', '\r', '\n', '\t', '\0', '\x80', '\xFF'};
    random_stream random(seed);
    std::string text;
    text.reserve(size + 256);
    if (random.below(2) == 0) text.append(1 + random.below(3), ' ');
    while (text.size() < size) {
        const std::uint32_t kind = random.below(64);
        const std::uint32_t length = kind == 0 ? 9 + random.below(120) : 1 + random.below(10);
        for (std::uint32_t k = 0; k < length; ++k) {
            const std::uint32_t r = random.below(16);
            text.push_back(r < 8 ? '1' : r < 14 ? '0' : others[random.below(sizeof others)]);
        }
        const std::uint32_t gap = random.below(64);
        text.append(gap == 0 ? 60 + random.below(100) : gap < 8 ? 2 + gap % 3 : 1, ' ');
    }
    text.resize(size);
    return text;
}

}  // namespace slotpack::test
