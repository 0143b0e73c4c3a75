// A check of the block format's rules, independent of both decoders and of the library's
// code: it takes a block and the data that it must decode to, walks the block item by item
// and says which rule the first fault breaks. The decoders accept more than the format
// promises (runs of any length; the checked decoder, a match that ends a byte late), so a
// writer whose bytes no golden test fixes is held to this check, not only to a round trip.
//
// The rules:
// - a header of 3 bytes for 1 to 215 data bytes, else 9; the flags 0x04 to 0x07 (the marker
//   set, the upper bits clear); the sizes those of the block and the data;
// - a stored payload is the data; a compressed payload for 1 to 4 bytes is 9 bytes: the control
//   word 00 00 00 80 and the data (the rest is not looked at);
// - groups of 31 items behind a control word with bit 31 set, the last group of 1 to 31 with
//   the flags after its last item clear, and nothing after the last item;
// - tokens in their forms only: matches of 3 to 14 bytes in 2 bytes, 15 to 254 in 3, 255 and more
//   in 7; runs of multiples of 4, up to 2044 in 3 bytes, 2048 and more in 7;
// - positions 0 to 3 literals; a match ends by N - 7 and a run by N - 6 (the last 6 data bytes
//   are literals);
// - every match names the newest entered position of its slot, 4 or more bytes back, counting
//   every position entered before it (every literal from position 4 on and the first position of
//   every match), whatever a reader holds back; it and a run give the data's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "slots.h"

namespace slotpack::test {

// The first broken rule of `block` (`block_size` bytes) as the decoding of the `size` bytes at
// `data`, with the offset in the block where it shows; empty when the block keeps every rule.
inline std::string block_rule_fault(const std::uint8_t* block, std::size_t block_size,
                                    const std::uint8_t* data, std::size_t size) {
    auto fault = [](const std::string& what, std::size_t at) {
        return what + " (block offset " + std::to_string(at) + ")";
    };
    auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | block[at + i];
        return v;
    };
    if (size == 0) return "no block holds 0 data bytes";
    if (block_size < 3) return fault("block shorter than a header", 0);
    const std::uint8_t flags = block[0];
    if ((flags & 0xFC) != 0x04) return fault("flags other than 0x04 to 0x07", 0);
    const bool long_header = (flags & 2) != 0;
    const std::size_t header = long_header ? 9 : 3;
    if (long_header != (size > 215)) return fault("header size does not fit the data size", 0);
    if (block_size < header) return fault("block shorter than its header", 0);
    const std::uint64_t stated = le(1, long_header ? 4 : 1);
    const std::uint64_t decompressed = le(long_header ? 5 : 2, long_header ? 4 : 1);
    if (stated != block_size) return fault("compressed size is not the block's size", 1);
    if (decompressed != size) return fault("decompressed size is not the data's size", 1);
    const std::uint8_t* payload = block + header;
    const std::size_t payload_size = block_size - header;

    if ((flags & 1) == 0) {
        if (payload_size != size) return fault("stored payload is not the data's size", header);
        for (std::size_t i = 0; i < size; ++i)
            if (payload[i] != data[i]) return fault("stored byte differs", header + i);
        return {};
    }
    if (size <= 4) {
        if (payload_size != 9) return fault("payload of 1 to 4 bytes is not 9 bytes", header);
        if (le(header, 4) != 0x80000000u) return fault("control word is not 00 00 00 80", header);
        for (std::size_t i = 0; i < size; ++i)
            if (payload[4 + i] != data[i]) return fault("literal differs", header + 4 + i);
        return {};
    }

    const auto n = static_cast<std::int64_t>(size);
    // Per slot, the newest entered position, or -1.
    std::array<std::int64_t, 4096> newest;
    newest.fill(-1);
    auto enter = [&](std::int64_t q) {
        if (q >= 4 && q + 2 < n) newest[slot_of(data[q], data[q + 1], data[q + 2])] = q;
    };
    std::size_t in = 0;
    std::int64_t p = 0;
    while (p < n) {
        if (payload_size - in < 4) return fault("control word cut short", header + in);
        const std::uint32_t control = static_cast<std::uint32_t>(le(header + in, 4));
        const std::size_t control_at = header + in;
        if ((control & 0x80000000u) == 0) return fault("control word without bit 31", control_at);
        in += 4;
        for (int k = 0; k < 31; ++k) {
            if (p == n) {
                if ((control & 0x7FFFFFFFu) >> k != 0)
                    return fault("flag set after the last item", control_at);
                break;
            }
            const std::size_t at = header + in;
            if (((control >> k) & 1) == 0) {
                if (in >= payload_size) return fault("literal cut short", at);
                if (payload[in] != data[p]) return fault("literal differs", at);
                enter(p);
                ++in;
                ++p;
                continue;
            }
            if (p < 4) return fault("token at position 0 to 3", at);
            if (payload_size - in < 2) return fault("token cut short", at);
            const auto t = static_cast<std::uint32_t>(le(header + in, 2));
            std::uint64_t length;
            std::size_t token_size;
            const bool run = (t & 15) == 15;
            if (run) {
                if (payload_size - in < 3) return fault("run cut short", at);
                length = t >> 4;
                token_size = 3;
                if (length == 0) {
                    if (payload_size - in < 7) return fault("run cut short", at);
                    length = le(header + in + 3, 4);
                    token_size = 7;
                    if (length < 2048) return fault("32-bit run shorter than 2048", at);
                }
                else if (length > 2047) return fault("12-bit run longer than 2047", at);
                if (length % 4 != 0) return fault("run not a multiple of 4", at);
                if (static_cast<std::int64_t>(length) > n - 6 - p)
                    return fault("run ends after position N - 7", at);
                const std::uint8_t value = payload[in + 2];
                for (std::uint64_t i = 0; i < length; ++i)
                    if (data[p + static_cast<std::int64_t>(i)] != value)
                        return fault("run differs from the data", at);
            } else {
                length = t & 15;
                token_size = 2;
                if (length == 0) {
                    if (payload_size - in < 3) return fault("match cut short", at);
                    length = payload[in + 2];
                    token_size = 3;
                    if (length == 0) {
                        if (payload_size - in < 7) return fault("match cut short", at);
                        length = le(header + in + 3, 4);
                        token_size = 7;
                        if (length < 255) return fault("32-bit match shorter than 255", at);
                    } else if (length < 15) {
                        return fault("8-bit match shorter than 15", at);
                    } else if (length > 254) {
                        return fault("8-bit match longer than 254", at);
                    }
                } else if (length < 3) {
                    return fault("match shorter than 3", at);
                }
                if (static_cast<std::int64_t>(length) > n - 7 - p)
                    return fault("match ends after position N - 8", at);
                const std::int64_t source = newest[t >> 4];
                if (source < 0) return fault("match on a slot without an entered position", at);
                if (p - source < 4)
                    return fault("match on a slot whose newest position is under 4 bytes back",
                                 at);
                for (std::uint64_t i = 0; i < length; ++i)
                    if (data[p + static_cast<std::int64_t>(i)] !=
                        data[source + static_cast<std::int64_t>(i)])
                        return fault("match differs from the data", at);
                enter(p);
            }
            in += token_size;
            p += static_cast<std::int64_t>(length);
        }
    }
    if (in != payload_size) return fault("bytes after the last item", header + in);
    return {};
}

}  // namespace slotpack::test
