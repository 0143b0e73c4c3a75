// Snappy through its C++ API on raw buffers.
#include <snappy-stubs-public.h>
#include <snappy.h>

#include <limits>

#include "codec.h"

namespace slotpack_bench {
namespace {

// Runs Snappy's raw buffer calls behind the codec interface, without state between calls.
// Compression takes any output as success, while decompression first compares the length stated in
// the stream with the expected size, and only then decodes.
class snappy_codec final : public codec {
public:
    std::string name() const override { return "snappy"; }
    std::string label() const override {
        return "Snappy " + std::to_string(SNAPPY_MAJOR) + "." + std::to_string(SNAPPY_MINOR) + "." +
               std::to_string(SNAPPY_PATCHLEVEL);
    }
    // Snappy keeps lengths in 32 bits.
    std::size_t max_input() const override { return std::numeric_limits<std::uint32_t>::max() / 2; }
    std::size_t bound(std::size_t size) const override { return snappy::MaxCompressedLength(size); }
    // RawCompress reports no failure and takes no output limit, so dst must have bound(size)
    // bytes. Even empty input gives a nonzero length, since the stream starts with the original
    // size.
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t) override {
        std::size_t length = 0;
        snappy::RawCompress(reinterpret_cast<const char*>(src), size, reinterpret_cast<char*>(dst),
                            &length);
        return length;
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        // RawUncompress trusts the destination to hold the length stated in the stream.
        std::size_t length = 0;
        const auto* in = reinterpret_cast<const char*>(src);
        // Once the stated length equals size, a true result from RawUncompress means that exactly
        // size bytes were written.
        if (!snappy::GetUncompressedLength(in, compressed, &length) || length != size) return false;
        return snappy::RawUncompress(in, compressed, reinterpret_cast<char*>(dst));
    }
};

}  // namespace

std::unique_ptr<codec> make_snappy_codec() { return std::make_unique<snappy_codec>(); }

}  // namespace slotpack_bench
