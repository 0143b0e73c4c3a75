// Data generators and guarded buffers shared by the compression tests.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace slotpack::test {

using bytes = std::vector<std::uint8_t>;

// splitmix64: a fixed, fast stream of pseudo-random numbers, the same on every machine.
struct random_stream {
    std::uint64_t state;
    explicit random_stream(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

// The slot number of three bytes, worked out independently of the library's code.
inline std::uint32_t slot_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return ((b0 | (b1 & 0x0Fu) << 8) ^ ((b1 >> 4) | std::uint32_t{b2} << 4)) & 0xFFFu;
}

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

inline bytes random_bytes(std::size_t size, std::uint64_t seed) {
    random_stream r(seed);
    bytes out(size);
    for (auto& b : out) b = r.byte();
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

// A buffer of `size` bytes with an inaccessible page right after its last byte (or, with
// at_start, right before its first byte), so that an access one byte outside it faults.
class guarded_buffer {
public:
    explicit guarded_buffer(std::size_t size, bool at_start = false) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t body = (size + page - 1) / page * page;
        mapped_ = body + 2 * page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<std::uint8_t*>(base);
        if (mprotect(base_, page, PROT_NONE) != 0) std::abort();
        if (mprotect(base_ + page + body, page, PROT_NONE) != 0) std::abort();
        data_ = at_start ? base_ + page : base_ + page + body - size;
    }
    ~guarded_buffer() { munmap(base_, mapped_); }
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::size_t mapped_;
    std::uint8_t* base_;
    std::uint8_t* data_;
};

}  // namespace slotpack::test
