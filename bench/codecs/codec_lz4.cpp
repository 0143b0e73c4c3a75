// LZ4 block format: LZ4_compress_default, or LZ4_compress_fast with an acceleration.
#include <lz4.h>

#include "codec.h"

namespace slotpack_bench {
namespace {

class lz4_codec final : public codec {
public:
    explicit lz4_codec(int acceleration) : acceleration_(acceleration) {}

    std::string name() const override {
        return acceleration_ == 1 ? "lz4" : "lz4-fast" + std::to_string(acceleration_);
    }
    std::string label() const override {
        std::string label = std::string("LZ4 ") + LZ4_versionString();
        return acceleration_ == 1 ? label : label + " fast " + std::to_string(acceleration_);
    }
    std::size_t max_input() const override { return LZ4_MAX_INPUT_SIZE; }
    std::size_t bound(std::size_t size) const override {
        return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size)));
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
        return result > 0 ? static_cast<std::size_t>(result) : 0;
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        const int result =
            LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                static_cast<int>(compressed), static_cast<int>(size));
        return result >= 0 && static_cast<std::size_t>(result) == size;
    }

private:
    int acceleration_;
};

}  // namespace

std::unique_ptr<codec> make_lz4_codec(int acceleration) {
    return std::make_unique<lz4_codec>(acceleration);
}

}  // namespace slotpack_bench
