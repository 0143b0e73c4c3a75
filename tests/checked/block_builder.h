// Builds compressed payloads item by item, the way a writer would, so that a test can write
// exactly the damage it means: a token on a chosen slot, a length that runs too far, a control
// word with the wrong bits. Items go into groups of 31 behind their control words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "random.h"
#include "slots.h"

namespace slotpack::test {

class payload_builder {
public:
    payload_builder& literals(std::string_view text) {
        for (char c : text) item(false, {static_cast<std::uint8_t>(c)});
        return *this;
    }
    payload_builder& match(std::uint32_t slot, std::uint32_t length) {
        if (length >= 1 && length <= 14)
            return token({static_cast<std::uint8_t>(slot << 4 | length),
                          static_cast<std::uint8_t>(slot >> 4)});
        if (length <= 255 && length != 0)
            return token({static_cast<std::uint8_t>(slot << 4),
                          static_cast<std::uint8_t>(slot >> 4), static_cast<std::uint8_t>(length)});
        return match32(slot, length);
    }
    // A match in the 7-byte form, whatever its length.
    payload_builder& match32(std::uint32_t slot, std::uint32_t length) {
        return token({static_cast<std::uint8_t>(slot << 4), static_cast<std::uint8_t>(slot >> 4), 0,
                      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length >> 16),
                      static_cast<std::uint8_t>(length >> 24)});
    }
    payload_builder& run(std::uint8_t value, std::uint32_t length) {
        if (length >= 1 && length <= 0xFFF)
            return token({static_cast<std::uint8_t>(length << 4 | 15),
                          static_cast<std::uint8_t>(length >> 4), value});
        return run32(value, length);
    }
    // A run in the 7-byte form, whatever its length.
    payload_builder& run32(std::uint8_t value, std::uint32_t length) {
        return token({15, 0, value, static_cast<std::uint8_t>(length),
                      static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length >> 16),
                      static_cast<std::uint8_t>(length >> 24)});
    }
    // Any bytes as one token item: its flag is 1.
    payload_builder& token(const bytes& token_bytes) {
        item(true, token_bytes);
        return *this;
    }

    const bytes& payload() const noexcept { return payload_; }

private:
    void item(bool is_token, const bytes& item_bytes) {
        if (count_ == 31 || payload_.empty()) {
            control_ = payload_.size();
            payload_.insert(payload_.end(), {0, 0, 0, 0x80});
            count_ = 0;
        }
        if (is_token)
            payload_[control_ + count_ / 8] |= static_cast<std::uint8_t>(1u << (count_ % 8));
        ++count_;
        payload_.insert(payload_.end(), item_bytes.begin(), item_bytes.end());
    }

    bytes payload_;
    std::size_t control_ = 0;
    unsigned count_ = 0;
};

// A block: the header, then `payload`. The short header when both sizes fit in a byte, unless
// `long_header` asks for the long one.
inline bytes make_block(bool compressed, const bytes& payload, std::uint32_t decompressed,
                        bool long_header = false) {
    const std::size_t total_short = 3 + payload.size();
    long_header = long_header || total_short > 255 || decompressed > 255;
    const std::uint8_t flags =
        static_cast<std::uint8_t>(0x04 | (compressed ? 0x01 : 0) | (long_header ? 0x02 : 0));
    bytes block{flags};
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            block.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const int width = long_header ? 4 : 1;
    put(static_cast<std::uint32_t>((long_header ? 9 : 3) + payload.size()), width);
    put(decompressed, width);
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

inline bytes make_block(const payload_builder& builder, std::uint32_t decompressed,
                        bool long_header = false) {
    return make_block(true, builder.payload(), decompressed, long_header);
}

}  // namespace slotpack::test
