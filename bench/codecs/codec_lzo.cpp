// LZO1X-1, decoded with the checking decompressor.
#include <lzo/lzo1x.h>

#include <limits>
#include <vector>

#include "codec.h"

namespace slotpack_bench {
namespace {

// Runs LZO1X-1 through the codec interface, with the compressor's work memory allocated once in
// the constructor and reused by each compress call. The factory starts the library before it
// builds an object, and hands back null if that fails, which all_codecs leaves out of its list.
class lzo_codec final : public codec {
public:
    lzo_codec() : work_(LZO1X_1_MEM_COMPRESS) {}

    std::string name() const override { return "lzo1x-1"; }
    std::string label() const override { return std::string("LZO1X-1 ") + lzo_version_string(); }
    std::size_t max_input() const override { return std::numeric_limits<lzo_uint>::max() / 2; }
    // The worst case that the LZO documentation gives for incompressible data.
    std::size_t bound(std::size_t size) const override { return size + size / 16 + 64 + 3; }
    // The capacity is ignored because LZO takes no output limit, so dst must have bound(size)
    // bytes: 69699 for 65536.
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t) override {
        lzo_uint length = 0;
        const int result = lzo1x_1_compress(src, size, dst, &length, work_.data());
        return result == LZO_E_OK ? length : 0;
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        // In and out parameter: the room in dst going in, the bytes written coming out.
        lzo_uint length = size;
        const int result = lzo1x_decompress_safe(src, compressed, dst, &length, nullptr);
        return result == LZO_E_OK && length == size;
    }

private:
    std::vector<unsigned char> work_;
};

}  // namespace

std::unique_ptr<codec> make_lzo_codec() {
    if (lzo_init() != LZO_E_OK) return nullptr;
    return std::make_unique<lzo_codec>();
}

}  // namespace slotpack_bench
