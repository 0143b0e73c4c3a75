// memcpy as a codec: the speed limit that every real codec is read against.
#include <cstring>
#include <limits>

#include "codec.h"

namespace slotpack_bench {
namespace {

// Copies the input unchanged in both directions, so the compressed size equals the original size.
// It keeps no state, and neither direction needs scratch memory.
class memcpy_codec final : public codec {
public:
    std::string name() const override { return "memcpy"; }
    std::string label() const override { return "memcpy"; }
    std::size_t max_input() const override { return std::numeric_limits<std::size_t>::max(); }
    std::size_t bound(std::size_t size) const override { return size; }
    // The capacity goes unused, so dst must have room for size bytes, which is what bound returns.
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t) override {
        std::memcpy(dst, src, size);
        return size;
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        std::memcpy(dst, src, compressed);
        return compressed == size;
    }
};

}  // namespace

std::unique_ptr<codec> make_memcpy_codec() { return std::make_unique<memcpy_codec>(); }

}  // namespace slotpack_bench
