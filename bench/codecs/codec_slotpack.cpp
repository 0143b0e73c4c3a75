// slotpack through its public entry points, at a level, with or without fast decode, decoded
// by the trusting or the checked decoder.
#include <slotpack/block.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"

namespace slotpack_bench {
namespace {

// Puts slotpack's block functions behind the codec interface. The constructor fixes the level, the
// flags and the choice of decoder, and allocates one scratch buffer for each direction. The calls
// pass these buffers to the library, so one object should not run two calls of the same direction
// at once.
class slotpack_codec final : public codec {
public:
    slotpack_codec(bool checked, int level, bool fast_decode)
        : checked_(checked),
          level_(level),
          flags_(fast_decode ? slotpack::COMPRESS_FAST_DECODE : 0),
          compress_scratch_(slotpack::COMPRESS_SCRATCH_SIZE),
          decompress_scratch_(slotpack::DECOMPRESS_SCRATCH_SIZE) {}

    // "slotpack", "slotpack-checked", "slotpack-9", "slotpack-9fd" (level 9, fast decode).
    std::string name() const override {
        // The checked decoder takes precedence over level and flags here, so checked codecs of
        // different levels would share one name; all_codecs makes just one, at level 1.
        if (checked_) return "slotpack-checked";
        // limit_study.cpp finds this codec by the exact name "slotpack", so only the plain level 1
        // form may have it. Level 1 with fast decode becomes "slotpack-1fd".
        if (level_ == 1 && flags_ == 0) return "slotpack";
        return "slotpack-" + std::to_string(level_) + (flags_ != 0 ? "fd" : "");
    }
    std::string label() const override {
        std::string label = std::string("slotpack ") + SLOTPACK_VERSION_STRING;
        if (checked_) return label + " checked";
        if (level_ != 1 || flags_ != 0) label += " -" + std::to_string(level_);
        return flags_ != 0 ? label + " fast decode" : label;
    }
    // The bound must fit the 32-bit sizes of the block header.
    std::size_t max_input() const override { return UINT32_MAX - 243; }
    std::size_t bound(std::size_t size) const override {
        return slotpack::compress_bound(static_cast<std::uint32_t>(size));
    }
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t) override {
        // No capacity is passed on, so dst must have bound(size) bytes. The size fits 32 bits as
        // long as it stays within max_input.
        return slotpack::compress_block_level(src, dst, static_cast<std::uint32_t>(size),
                                              compress_scratch_.data(), level_, flags_);
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        if (checked_) {
            return slotpack::decompress_block_checked(src, compressed, dst, size,
                                                      decompress_scratch_.data()) ==
                   static_cast<std::int64_t>(size);
        }
        // This decoder is given neither the compressed size nor the room in dst, so src must hold
        // a whole block that decodes to no more than size bytes.
        return slotpack::decompress_block(src, dst, decompress_scratch_.data()) == size;
    }

private:
    bool checked_;
    int level_;
    unsigned flags_;
    std::vector<std::uint8_t> compress_scratch_;
    std::vector<std::uint8_t> decompress_scratch_;
};

}  // namespace

std::unique_ptr<codec> make_slotpack_codec(bool checked, int level, bool fast_decode) {
    return std::make_unique<slotpack_codec>(checked, level, fast_decode);
}

}  // namespace slotpack_bench
