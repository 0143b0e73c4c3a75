// The codecs that slotpack-bench measures, behind one small interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace slotpack_bench {

// One compressor and its decompressor. An object owns whatever working memory the codec keeps
// between calls (scratch areas, contexts), so that no call is measured with an allocation in it.
class codec {
public:
    virtual ~codec() = default;

    // Short name for options and scripts, e.g. "lz4-fast8".
    virtual std::string name() const = 0;
    // Library and version for the tables, e.g. "LZ4 1.9.4 fast 8".
    virtual std::string label() const = 0;
    // Largest block size the codec accepts in one call.
    virtual std::size_t max_input() const = 0;
    // Room the compressor needs for `size` bytes.
    virtual std::size_t bound(std::size_t size) const = 0;
    // Compresses `size` bytes into `dst` (room `capacity`); returns the compressed size, 0 on
    // failure.
    virtual std::size_t compress(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                                 std::size_t capacity) = 0;
    // Decodes `compressed` bytes into `dst`; true when exactly `size` bytes came out.
    virtual bool decompress(const std::uint8_t* src, std::size_t compressed, std::uint8_t* dst,
                            std::size_t size) = 0;
};

using codec_list = std::vector<std::unique_ptr<codec>>;

// Every codec compiled in, in table order.
codec_list all_codecs();
// Peers that this build lacks, for a note.
std::vector<std::string> missing_codecs();

std::unique_ptr<codec> make_memcpy_codec();
// Level 1 without fast decode is compress_block's writer; `checked` decodes with the checked
// decoder.
std::unique_ptr<codec> make_slotpack_codec(bool checked, int level = 1, bool fast_decode = false);
std::unique_ptr<codec> make_lz4_codec(int acceleration);
std::unique_ptr<codec> make_lz4hc_codec(int level);
std::unique_ptr<codec> make_snappy_codec();
std::unique_ptr<codec> make_lzo_codec();
std::unique_ptr<codec> make_zstd_codec(int level);

}  // namespace slotpack_bench
