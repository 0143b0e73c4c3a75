// Data of every shape that the block format has a form for: the tiny blocks read without
// flags, literals only, short and long matches, 12- and 32-bit runs, short and long headers,
// data that is stored because it does not compress. The seed corpora are made from it, and the
// tests of the checked decoder damage blocks made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace slotpack::testing {

using bytes = std::vector<std::uint8_t>;

struct sample {
    std::string name;
    bytes data;
};

// A fixed pseudo-random sequence (xorshift32), so that samples are the same on every machine.
class noise {
public:
    explicit noise(std::uint32_t seed) noexcept : state_(seed ? seed : 1) {}
    std::uint8_t next() noexcept {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }
    void append(bytes& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(next());
    }

private:
    std::uint32_t state_;
};

inline void append(bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void append(bytes& out, std::uint8_t value, std::size_t count) {
    out.insert(out.end(), count, value);
}
inline void append(bytes& out, const bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline std::vector<sample> sample_data() {
    std::vector<sample> samples;
    auto add = [&](std::string name, bytes data) {
        samples.push_back({std::move(name), std::move(data)});
    };

    add("one_byte", {0x78});
    add("four_bytes", {'a', 'b', 'c', 'd'});
    add("five_bytes", {'a', 'b', 'c', 'd', 'e'});
    add("period_two", {'a', 'b', 'a', 'b', 'a', 'b'});
    {
        // A long match 8 back that overlaps itself, then a run, then literals.
        bytes d;
        for (int i = 0; i < 4; ++i) append(d, "abcdefgh");
        append(d, 0x5a, 20);
        append(d, "0123456789");
        add("overlapping_match_and_run", d);
    }
    {
        bytes d;
        append(d, "The cat sat; the cat sat; ");
        append(d, '=', 22);
        append(d, " end.");
        add("short_match_and_runs", d);
    }
    {
        bytes d;
        noise(1).append(d, 215);
        add("noise_215", d);  // the largest short header; compresses to a longer block
    }
    {
        bytes d;
        append(d, "header sizes: ");
        while (d.size() < 216) append(d, "one short, one long; ");
        d.resize(216);
        add("text_216", d);  // the smallest long header
    }
    {
        bytes d;
        noise(2).append(d, 1000);
        add("noise_1000", d);  // does not compress: a stored block
    }
    {
        // Matches on either side of the 2-byte/3-byte and the 8-bit/32-bit length forms.
        bytes d;
        noise n(3);
        for (std::size_t length : {14, 15, 254, 255, 600}) {
            bytes chunk;
            n.append(chunk, length);
            append(d, chunk);
            n.append(d, 8);
            append(d, chunk);
            n.append(d, 8);
        }
        add("match_lengths", d);
    }
    {
        // Runs on either side of the 12-bit/32-bit length forms, between literals.
        bytes d;
        noise n(4);
        std::uint8_t fill = 0x30;
        for (std::size_t length : {4, 5, 2044, 2048, 5000}) {
            n.append(d, 9);
            append(d, fill++, length);
        }
        n.append(d, 9);
        add("run_lengths", d);
    }
    {
        // Text, binary, runs and repeats mixed, as real files hold them.
        bytes d;
        noise n(5);
        const char* words[] = {"slot ", "table ", "match ", "run ", "literal ", "block ", "\n"};
        for (int i = 0; i < 600; ++i) {
            append(d, words[n.next() % 7]);
            if (n.next() < 8) append(d, n.next(), 4 + n.next() % 40);
            if (n.next() < 16) n.append(d, n.next() % 16);
        }
        add("mixed", d);
    }
    return samples;
}

}  // namespace slotpack::testing
