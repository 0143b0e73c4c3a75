// zstd at a fixed level, with one compression and one decompression context kept for all calls.
#include <zstd.h>

#include "codec.h"

namespace slotpack_bench {
namespace {

// Runs zstd at one level through two contexts that the object creates, uses for all its calls and
// frees in its destructor. Each direction has its own context, and both return sizes and error
// codes in the same type, so a result is tested for an error before it is used as a size.
class zstd_codec final : public codec {
public:
    explicit zstd_codec(int level)
        : level_(level), cctx_(ZSTD_createCCtx()), dctx_(ZSTD_createDCtx()) {}
    ~zstd_codec() override {
        ZSTD_freeCCtx(cctx_);
        ZSTD_freeDCtx(dctx_);
    }
    // The contexts are raw owning pointers, so a copy would free them a second time.
    zstd_codec(const zstd_codec&) = delete;
    zstd_codec& operator=(const zstd_codec&) = delete;

    std::string name() const override { return "zstd-" + std::to_string(level_); }
    std::string label() const override {
        return std::string("zstd ") + ZSTD_versionString() + " -" + std::to_string(level_);
    }
    std::size_t max_input() const override { return std::size_t{1} << 31; }
    std::size_t bound(std::size_t size) const override { return ZSTD_compressBound(size); }
    std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                         std::size_t capacity) override {
        const std::size_t result = ZSTD_compressCCtx(cctx_, dst, capacity, src, size, level_);
        return ZSTD_isError(result) ? 0 : result;
    }
    bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                    std::size_t size) override {
        // The room given is exactly size, so a frame that holds more ends in an error, and one
        // that holds less fails the comparison below.
        const std::size_t result = ZSTD_decompressDCtx(dctx_, dst, size, src, compressed);
        return !ZSTD_isError(result) && result == size;
    }

private:
    int level_;
    ZSTD_CCtx* cctx_;
    ZSTD_DCtx* dctx_;
};

}  // namespace

std::unique_ptr<codec> make_zstd_codec(int level) { return std::make_unique<zstd_codec>(level); }

}  // namespace slotpack_bench
