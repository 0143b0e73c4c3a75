// slotpack through its public entry points, with the trusting or the checked decoder.
#include <slotpack/block.h>

#include <cstdint>
#include <vector>

#include "codec.h"

namespace slotpack_bench {
namespace {

class slotpack_codec final : public codec {
public:
    explicit slotpack_codec(bool checked)
        : checked_(checked),
          compress_scratch_(slotpack::COMPRESS_SCRATCH_SIZE),
          decompress_scratch_(slotpack::DECOMPRESS_SCRATCH_SIZE) {}

    std::string name() const override { return checked_ ? "slotpack-checked" : "slotpack"; }
    std::string label() const override {
        return std::string("slotpack ") + SLOTPACK_VERSION_STRING + (checked_ ? " checked" : "");
    }
    // The bound must fit the 32-bit sizes of the block header.
    std::size_t max_input() const override { return UINT32_MAX - 243; }
    std::size_t bound(std::size_t size) const override {
        return slotpack::compress_bound(static_cast<std::uint32_t>(size));
    }
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t) override {
        return slotpack::compress_block(src, dst, static_cast<std::uint32_t>(size),
                                        compress_scratch_.data());
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        if (checked_) {
            return slotpack::decompress_block_checked(src, compressed, dst, size,
                                                      decompress_scratch_.data()) ==
                   static_cast<std::int64_t>(size);
        }
        return slotpack::decompress_block(src, dst, decompress_scratch_.data()) == size;
    }

private:
    bool checked_;
    std::vector<std::uint8_t> compress_scratch_;
    std::vector<std::uint8_t> decompress_scratch_;
};

}  // namespace

std::unique_ptr<codec> make_slotpack_codec(bool checked) {
    return std::make_unique<slotpack_codec>(checked);
}

}  // namespace slotpack_bench
