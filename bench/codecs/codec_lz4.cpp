// LZ4 block format: LZ4_compress_default, LZ4_compress_fast with an acceleration, or LZ4HC at a
// level; all decoded by LZ4_decompress_safe.
#include <lz4.h>
#include <lz4hc.h>

#include <vector>

#include "codec.h"

namespace slotpack_bench {
namespace {

// What every writer of the LZ4 block format shares: its bound and its decoder.
class lz4_block_codec : public codec {
public:
    // This limit is 2113929216, and even the bound for it is 2122219150, so sizes up to it and the
    // room for them fit the int parameters that the casts below produce.
    std::size_t max_input() const override { return LZ4_MAX_INPUT_SIZE; }
    std::size_t bound(std::size_t size) const override {
        return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size)));
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        // The last argument is the room in dst, so a block that would decode to more than size
        // bytes fails instead of writing past the end.
        const int result =
            LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                static_cast<int>(compressed), static_cast<int>(size));
        // Malformed input gives a negative result, so the sign is tested before the conversion to
        // unsigned. A valid block that decodes to fewer bytes also counts as a failure.
        return result >= 0 && static_cast<std::size_t>(result) == size;
    }
};

// Acceleration 1 is plain LZ4 in the name, the label and the call alike; any other value goes
// through LZ4_compress_fast and is shown in both strings.
class lz4_codec final : public lz4_block_codec {
public:
    explicit lz4_codec(int acceleration) : acceleration_(acceleration) {}

    std::string name() const override {
        return acceleration_ == 1 ? "lz4" : "lz4-fast" + std::to_string(acceleration_);
    }
    std::string label() const override {
        std::string label = std::string("LZ4 ") + LZ4_versionString();
        return acceleration_ == 1 ? label : label + " fast " + std::to_string(acceleration_);
    }
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t capacity) override {
        const auto* in = reinterpret_cast<const char*>(src);
        auto* out = reinterpret_cast<char*>(dst);
        const int result =
            acceleration_ == 1
                ? LZ4_compress_default(in, out, static_cast<int>(size), static_cast<int>(capacity))
                : LZ4_compress_fast(in, out, static_cast<int>(size), static_cast<int>(capacity),
                                    acceleration_);
        // LZ4 returns 0 when the output does not fit in capacity, which is already the interface's
        // failure value.
        return result > 0 ? static_cast<std::size_t>(result) : 0;
    }

private:
    int acceleration_;
};

// LZ4HC writes the same block format; its state is allocated once, outside the timed calls.
class lz4hc_codec final : public lz4_block_codec {
public:
    // The library is asked for the state's size at run time, so the buffer fits the LZ4 that is
    // linked in.
    explicit lz4hc_codec(int level)
        : level_(level), state_(static_cast<std::size_t>(LZ4_sizeofStateHC())) {}

    std::string name() const override { return "lz4hc-" + std::to_string(level_); }
    std::string label() const override {
        return std::string("LZ4HC ") + LZ4_versionString() + " -" + std::to_string(level_);
    }
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t capacity) override {
        // Each call sets the state up afresh, so nothing carries over from one block to the next
        // and only the memory is reused.
        const int result = LZ4_compress_HC_extStateHC(
            state_.data(), reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
            static_cast<int>(size), static_cast<int>(capacity), level_);
        return result > 0 ? static_cast<std::size_t>(result) : 0;
    }

private:
    int level_;
    std::vector<char> state_;
};

}  // namespace

std::unique_ptr<codec> make_lz4hc_codec(int level) { return std::make_unique<lz4hc_codec>(level); }

std::unique_ptr<codec> make_lz4_codec(int acceleration) {
    return std::make_unique<lz4_codec>(acceleration);
}

}  // namespace slotpack_bench
