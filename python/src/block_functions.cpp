// slotpack.block: one block, compressed and decoded on its own, always through the checked
// decoder.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <cstring>
#include <string>

#include "buffers.h"
#include "frame_support.h"
#include "module.h"

namespace slotpack_python {
namespace {

py::bytes block_compress(const buffer_arg& data, int level, bool fast_decode) {
    check_level(level);
    input_buffer in(data);
    if (in.size() > slotpack::MAX_BLOCK_SIZE) {
        throw py::value_error("data of " + std::to_string(in.size()) +
                              " bytes is too large for one block (at most " +
                              std::to_string(slotpack::MAX_BLOCK_SIZE) + ")");
    }
    const auto size = static_cast<std::uint32_t>(in.size());
    // No block holds zero bytes: compress_block gives none for empty data, and so do we.
    if (size == 0) return py::bytes();
    bytes_result out(slotpack::compress_bound(size));
    // The blocks of 1 to 4 data bytes end with bytes that the compressor does not write.
    if (size < 5) std::memset(out.data(), 0, out.capacity());
    std::uint32_t written;
    {
        py::gil_scoped_release unlocked;
        written = slotpack::compress_block_level(in.data(), out.data(), size, compress_scratch(),
                                                 level,
                                                 fast_decode ? slotpack::COMPRESS_FAST_DECODE : 0);
    }
    return out.finish(written);
}

// What block.decompress allocates at most unless told otherwise: the largest block of a frame.
constexpr std::uint64_t DEFAULT_MAX_OUTPUT = slotpack::FRAME_MAX_BLOCK_SIZE;

py::bytes block_decompress(const buffer_arg& data, std::uint64_t max_output_size) {
    input_buffer in(data);
    if (in.size() == 0) return py::bytes();
    if (in.size() < 3 || in.size() < slotpack::block_header_size_of(in.data())) {
        throw slotpack_error("truncated block");
    }
    const std::uint32_t block_size = slotpack::block_compressed_size(in.data());
    const std::uint32_t size = slotpack::block_decompressed_size(in.data());
    if (in.size() < block_size) throw slotpack_error("truncated block");
    if (in.size() > block_size) throw slotpack_error("data after the block");
    // The sizes must agree with the block's length before the room is allocated: a block never
    // holds less data than its bound allows for its length, nor a stored block other than its
    // payload, nor any block nothing.
    const std::size_t header = slotpack::block_header_size_of(in.data());
    const bool stored = (in.data()[0] & slotpack::BLOCK_COMPRESSED) == 0;
    if (size == 0 || block_size < header || block_size > slotpack::compress_bound(size) ||
        (stored && block_size - header != size)) {
        throw slotpack_error("corrupt block");
    }
    // A compressed block may hold a long run in a few bytes, so its length bounds nothing
    // above: the caller's limit does.
    if (size > max_output_size) {
        throw slotpack_error("block of " + std::to_string(size) +
                             " bytes is larger than max_output_size (" +
                             std::to_string(max_output_size) + ")");
    }
    bytes_result out(size);
    std::int64_t result;
    {
        py::gil_scoped_release unlocked;
        result = slotpack::decompress_block_checked(in.data(), in.size(), out.data(), size,
                                                    decompress_scratch());
    }
    if (result == slotpack::BLOCK_ERROR_TRUNCATED) throw slotpack_error("truncated block");
    if (result != static_cast<std::int64_t>(size)) throw slotpack_error("corrupt block");
    return out.finish(size);
}

}  // namespace

void add_block_functions(py::module_& block) {
    block.def("compress", &block_compress, py::arg("data"), py::kw_only(),
              py::arg("level") = slotpack::DEFAULT_LEVEL, py::arg("fast_decode") = false,
              "Compresses the bytes of any contiguous buffer into one block and returns it.\n\n"
              "The block is self-describing (a 3- or 9-byte header states both sizes) and the\n"
              "same data at the same level always gives the same block; empty data gives empty\n"
              "bytes, as no block holds zero bytes. level: 1 (the default, fastest) to 9\n"
              "(smallest); fast_decode: a block that decodes faster, a little larger. Raises\n"
              "ValueError for data of more than MAX_BLOCK_SIZE bytes or a level outside 1 to 9.\n"
              "The GIL is released while the block is made.");
    block.def("decompress", &block_decompress, py::arg("data"), py::kw_only(),
              py::arg("max_output_size") = DEFAULT_MAX_OUTPUT,
              "Decodes one whole block, exactly as long as its header states, and returns its\n"
              "data; empty bytes give empty bytes. Safe on any bytes: damaged or foreign input\n"
              "raises SlotpackError, and so does a block whose data is larger than\n"
              "max_output_size (64 MiB unless given; up to MAX_BLOCK_SIZE), which is checked\n"
              "before anything is allocated. The GIL is released while the block is decoded.");
    block.attr("DEFAULT_MAX_OUTPUT_SIZE") = DEFAULT_MAX_OUTPUT;
    block.attr("MAX_BLOCK_SIZE") = slotpack::MAX_BLOCK_SIZE;
}

}  // namespace slotpack_python
