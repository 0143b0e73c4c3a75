// The conversion function: the table of cases, cut into pieces every way, and large inputs
// against the reference conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"
#include "convert.h"

namespace slotpack::test {
namespace {

const std::uint8_t* data_of(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Converts `input` in pieces of the given sizes, then the rest in one piece.
std::string convert_pieces(std::string_view input, const std::vector<std::size_t>& sizes) {
    bitconv::convert_state state;
    std::string output;
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        out.assign(n, 0xEE);
        const std::size_t count = bitconv::convert(state, data_of(input) + at, n, out.data());
        EXPECT_LE(count, n);
        output.append(reinterpret_cast<const char*>(out.data()), count);
        at += n;
    };
    for (std::size_t n : sizes) take(std::min(n, input.size() - at));
    take(input.size() - at);
    return output;
}

std::string convert_whole(std::string_view input) { return convert_pieces(input, {}); }

class ConversionCase : public testing::TestWithParam<conversion_case> {};

TEST_P(ConversionCase, Whole) {
    EXPECT_EQ(convert_whole(GetParam().input), GetParam().output);
    EXPECT_EQ(reference_convert(GetParam().input), GetParam().output);
}

TEST_P(ConversionCase, CutAnywhere) {
    const std::string& input = GetParam().input;
    for (std::size_t cut = 0; cut <= input.size(); ++cut)
        EXPECT_EQ(convert_pieces(input, {cut}), GetParam().output) << "cut at " << cut;
    EXPECT_EQ(convert_pieces(input, std::vector<std::size_t>(input.size(), 1)), GetParam().output)
        << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionCase, testing::ValuesIn(conversion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Behind groups that each end in a space, a case that does not start with a space converts
// as it does alone; the prefixes move it across the block boundaries of the fast path.
TEST(Conversion, TableAtEveryOffset) {
    for (const conversion_case& c : conversion_cases()) {
        if (!c.input.empty() && c.input[0] == ' ') continue;  // a leading space is a digit
        std::string input;
        std::string expected;
        for (int k = 0; k < 70; ++k) {
            EXPECT_EQ(convert_whole(join({input, c.input})), join({expected, c.output}))
                << c.name << " at offset " << input.size();
            input += k % 2 ? "1 " : "0  ";
            expected += k % 2 ? '\x01' : '\0';
        }
    }
}

// Many inputs of every size up to a few blocks, each at once and cut in two everywhere.
TEST(Conversion, SmallGeneratedInputs) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const std::string input = generate_input(seed % 200, seed);
        const std::string expected = reference_convert(input);
        ASSERT_EQ(convert_whole(input), expected) << "seed " << seed;
        for (std::size_t cut = 0; cut <= input.size(); cut += 7)
            ASSERT_EQ(convert_pieces(input, {cut}), expected) << "seed " << seed << " cut " << cut;
    }
}

// One input in pieces of every size up to a few blocks, so that each path meets the end of a
// piece at every place in a group, in a run of spaces and in a block.
TEST(Conversion, EveryPieceSize) {
    RecordProperty("path", bitconv::conversion_path());
    const std::string input = generate_input(1 << 14, 99);
    const std::string expected = reference_convert(input);
    for (std::size_t piece = 1; piece <= 200; ++piece) {
        ASSERT_EQ(convert_pieces(input, std::vector<std::size_t>(input.size() / piece, piece)),
                  expected)
            << "pieces of " << piece;
    }
}

// Tens of MB in pieces of random sizes, small and large, against the reference.
TEST(Conversion, LargeInputInRandomPieces) {
    const std::string input = generate_input(24 << 20, 42);
    const std::string expected = reference_convert(input);
    ASSERT_GT(expected.size(), input.size() / 16);
    EXPECT_EQ(convert_whole(input), expected);
    random_stream random{7};
    std::vector<std::size_t> sizes;
    for (std::size_t total = 0; total < input.size(); total += sizes.back())
        sizes.push_back(random.below(4) == 0 ? random.below(100) : random.below(300000));
    EXPECT_EQ(convert_pieces(input, sizes), expected);
}

}  // namespace
}  // namespace slotpack::test
