// Data of known shapes for the tests and the fuzz targets: bytes that never repeat three in a
// row, text-like words, words mixed with runs and noise, and samples of every shape that the
// block format has a form for.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "random.h"
#include "slots.h"

namespace slotpack::test {

// Bytes in which no three consecutive bytes occur twice, so that the compressor finds neither
// a match nor a run. With `distinct_slots`, no two positions even share a slot number (at most
// 4094 bytes), so that a slot always holds the only position entered under it.
class fresh_bytes {
public:
    explicit fresh_bytes(std::uint64_t seed, bool distinct_slots = false)
        : random_(seed),
          distinct_slots_(distinct_slots),
          seen_(std::make_unique<std::bitset<1u << 24>>()) {}

    // Appends `count` bytes to `out`, which may already hold bytes of other origin.
    void append(bytes& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            for (;;) {
                const std::uint8_t c = random_.byte();
                if (out.size() < 2) {
                    out.push_back(c);
                    break;
                }
                const std::uint8_t a = out[out.size() - 2], b = out[out.size() - 1];
                const std::uint32_t gram = a | b << 8 | std::uint32_t{c} << 16;
                if (seen_->test(gram)) continue;
                if (distinct_slots_ && slots_.test(slot_of(a, b, c))) continue;
                seen_->set(gram);
                slots_.set(slot_of(a, b, c));
                out.push_back(c);
                break;
            }
        }
    }

    // Records the three-byte sequences of bytes appended by other means, so that later bytes
    // from append do not repeat them.
    void note(const bytes& data, std::size_t from) {
        for (std::size_t i = from < 2 ? 0 : from - 2; i + 2 < data.size(); ++i) {
            seen_->set(data[i] | data[i + 1] << 8 | std::uint32_t{data[i + 2]} << 16);
            slots_.set(slot_of(data[i], data[i + 1], data[i + 2]));
        }
    }

private:
    random_stream random_;
    bool distinct_slots_;
    std::unique_ptr<std::bitset<1u << 24>> seen_;  // every three-byte sequence so far
    std::bitset<4096> slots_;
};

inline bytes fresh(std::size_t size, std::uint64_t seed = 1) {
    bytes out;
    fresh_bytes gen(seed);
    gen.append(out, size);
    return out;
}

// Words from a small vocabulary with spaces and line breaks: compresses like prose.
inline bytes text_like(std::size_t size, std::uint64_t seed) {
    static const char* const words[] = {"the",   "of",      "and", "slot",     "block",  "a",
                                        "match", "literal", "run", "compress", "table",  "in",
                                        "to",    "bytes",   "is",  "position", "header", "that"};
    random_stream r(seed);
    bytes out;
    while (out.size() < size) {
        const std::string w = words[r.below(std::size(words))];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(r.below(12) == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Words with runs and noise between them, so that blocks of any size hold every kind of item.
inline bytes varied(std::size_t size, std::uint64_t seed) {
    random_stream random(seed);
    static const char* words[] = {"slot ", "block ", "frame ", "match ", "literal ", "run ", "\n"};
    bytes data;
    data.reserve(size);
    while (data.size() < size) {
        const auto pick = random.below(16);
        if (pick < 10) {
            for (const char* c = words[pick % 7]; *c != 0; ++c)
                data.push_back(static_cast<std::uint8_t>(*c));
        } else if (pick < 12) {
            // One call after the other: the order of a call's arguments is the compiler's.
            const std::uint8_t value = random.byte();
            data.insert(data.end(), 20 + random.below(300), value);
        } else {
            for (int i = 0; i < 12; ++i) data.push_back(random.byte());
        }
    }
    data.resize(size);
    return data;
}

inline void append(bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void append(bytes& out, std::uint8_t value, std::size_t count) {
    out.insert(out.end(), count, value);
}
inline void append(bytes& out, const bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Data of every shape that the block format has a form for: the tiny blocks read without
// flags, literals only, short and long matches, 12- and 32-bit runs, short and long headers,
// data that is stored because it does not compress. The fuzz seeds are made from it, and the
// tests of the checked decoder damage blocks made from it.
struct sample {
    std::string name;
    bytes data;
};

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
        random_stream(1).append(d, 215);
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
        random_stream(2).append(d, 1000);
        add("noise_1000", d);  // does not compress: a stored block
    }
    {
        // Matches on either side of the 2-byte/3-byte and the 8-bit/32-bit length forms.
        bytes d;
        random_stream n(3);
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
        random_stream n(4);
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
        random_stream n(5);
        const char* words[] = {"slot ", "table ", "match ", "run ", "literal ", "block ", "\n"};
        for (int i = 0; i < 600; ++i) {
            append(d, words[n.byte() % 7]);
            if (n.byte() < 8) {
                const std::uint8_t value = n.byte();
                append(d, value, 4 + n.byte() % 40);
            }
            if (n.byte() < 16) n.append(d, n.byte() % 16);
        }
        add("mixed", d);
    }
    return samples;
}

}  // namespace slotpack::test
