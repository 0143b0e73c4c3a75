// One-shot frames: slotpack.compress and slotpack.decompress, and the errors of the frame
// library as Python exceptions.
#include <slotpack/frame.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "buffers.h"
#include "frame_support.h"
#include "thread_share.h"

namespace slotpack_python {

void check_level(int level) {
    if (level < slotpack::MIN_LEVEL || level > slotpack::MAX_LEVEL)
        throw py::value_error("level must be 1 to 9, not " + std::to_string(level));
}

void raise_frame_error(slotpack::frame_error error, std::uint64_t detail) {
    using slotpack::frame_error;
    const std::string message = slotpack::frame_error_message(error, detail);
    switch (error) {
        case frame_error::out_of_memory:
            throw std::bad_alloc();
        case frame_error::bad_argument:
        case frame_error::destination_too_small:
        case frame_error::range_past_end:
            throw py::value_error(message);
        case frame_error::read_failed:
            throw py::buffer_error(message);
        default:
            throw slotpack_error(message);
    }
}

namespace {

// The most content that `size` bytes of frames can hold: every block takes at least 9 bytes and
// holds at most the largest block size. A header that claims more is not believed.
std::uint64_t most_content(std::size_t size) {
    return (std::uint64_t{size} / 9 + 1) * slotpack::FRAME_MAX_BLOCK_SIZE;
}

py::bytes compress(const buffer_arg& data, const py::kwargs& keywords) {
    auto options = frame_options_from("compress", keywords, false);
    const thread_share share(options.threads);
    options.threads = share.count();
    input_buffer in(data);
    bytes_result out(slotpack::frame_bound(in.size(), options));
    slotpack::frame_result result;
    {
        py::gil_scoped_release unlocked;
        result =
            slotpack::compress_frame(in.data(), in.size(), out.data(), out.capacity(), options);
    }
    check(result);
    return out.finish(result.size);
}

// Decodes every frame of `in` through the streaming decompressor into the `capacity` bytes at
// `out` and returns the content size. When the content needs more room, `grow(produced)` gives
// the new place and capacity, or raises. The streaming decompressor keeps to the room it is
// given whatever the frames claim (a stated content size is only the input's claim, and
// concatenated frames hold more than the first states), and decodes straight into it.
template <typename Grow>
std::size_t decode_frames(const input_buffer& in, unsigned threads, std::uint8_t* out,
                          std::size_t capacity, Grow grow) {
    const thread_share share(threads);
    slotpack::frame_decompressor decompressor;
    check(decompressor.start(share.count()));
    std::size_t consumed = 0, produced = 0;
    for (;;) {
        slotpack::stream_result result;
        {
            py::gil_scoped_release unlocked;
            result = decompressor.decompress(in.data() + consumed, in.size() - consumed,
                                             out + produced, capacity - produced, true);
        }
        consumed += result.consumed;
        produced += result.produced;
        if (!result.ok()) raise_frame_error(result.error, result.detail);
        if (result.done) return produced;
        if (produced == capacity && result.consumed == 0 && result.produced == 0) {
            std::tie(out, capacity) = grow(produced);
        }
    }
}

// max_length, when not negative, caps the content: no more room than that is allocated whatever
// the header states, and content beyond it is an error rather than a result cut short.
py::bytes decompress(const buffer_arg& data, unsigned threads, Py_ssize_t max_length) {
    input_buffer in(data);
    const std::size_t limit = max_length < 0 ? SIZE_MAX : static_cast<std::size_t>(max_length);
    // Room for the content size that the first frame states, when it is to be believed and can
    // be allocated; more as concatenated frames or frames that do not state it need.
    std::optional<bytes_result> out;
    const slotpack::frame_result stated = slotpack::frame_content_size(in.data(), in.size());
    if (stated.ok() && stated.size <= most_content(in.size())) {
        try {
            out.emplace(std::min<std::uint64_t>(stated.size, limit));
        } catch (const std::bad_alloc&) {
        } catch (py::error_already_set& failure) {
            if (!failure.matches(PyExc_MemoryError)) throw;
        }
    } else if (!stated.ok() && stated.error != slotpack::frame_error::size_unknown) {
        raise_frame_error(stated.error, stated.detail);
    }
    if (!out) out.emplace(std::min(limit, in.size() * 2 + 65536));
    const std::size_t size =
        decode_frames(in, threads, out->data(), out->capacity(), [&](std::size_t produced) {
            if (out->capacity() >= limit) {
                throw slotpack_error("the content is larger than max_length (" +
                                     std::to_string(limit) + " bytes)");
            }
            out->resize(std::min(limit, std::max<std::size_t>(out->capacity() * 2,
                                                               produced + 65536)));
            return std::pair{out->data(), out->capacity()};
        });
    return out->finish(size);
}

// Decodes all frames of `data` into the writable buffer `out` and returns the decoded size;
// ValueError when the content does not fit.
std::size_t decompress_into(const buffer_arg& data, const py::object& out, unsigned threads) {
    input_buffer in(data);
    output_buffer destination(out);
    return decode_frames(in, threads, destination.data(), destination.size(),
                         [](std::size_t) -> std::pair<std::uint8_t*, std::size_t> {
                             raise_frame_error(slotpack::frame_error::destination_too_small, 0);
                         });
}

}  // namespace

void add_frame_functions(py::module_& m) {
    using namespace pybind11::literals;
    m.attr("FRAME_MIN_BLOCK_SIZE") = slotpack::FRAME_MIN_BLOCK_SIZE;
    m.attr("FRAME_MAX_BLOCK_SIZE") = slotpack::FRAME_MAX_BLOCK_SIZE;
    m.attr("FRAME_DEFAULT_BLOCK_SIZE") = slotpack::FRAME_DEFAULT_BLOCK_SIZE;
    m.def("compress", &compress, "data"_a,
          "compress(data, *, block_size=1048576, threads=1, content_checksum=True,\n"
          "         block_checksum=False, seek_index=False, level=1,\n"
          "         fast_decode=False)\n\n"
          "Compresses the bytes of any contiguous buffer into one frame and returns it.\n\n"
          "block_size: a power of 2 from 64 KiB to 64 MiB; the data is cut into blocks of this\n"
          "size, each compressed on its own. threads: worker threads (0: the process's share of\n"
          "the CPUs); the frame is the same whatever their number. content_checksum: an XXH64 of the data\n"
          "after the last block; block_checksum: an XXH32 of each block's data after it;\n"
          "seek_index: an index of the blocks after the frame, for reading any range quickly\n"
          "(slotpack.open(...).seek()). level: 1 (the default, fastest) to 9 (smallest);\n"
          "fast_decode: blocks that decode faster, a little larger (no 3-byte matches).\n"
          "Neither is recorded: any frame decodes the same way. The frame states the data's\n"
          "size. The GIL is released while the frame is made.");
    m.def("decompress", &decompress, "data"_a, py::kw_only(), "threads"_a = 1,
          "max_length"_a = -1,
          "Decodes all frames of `data` (concatenated frames give their joined contents),\n"
          "verifies every checksum and returns the content. Safe on any bytes: damaged or\n"
          "foreign input raises SlotpackError with the library's message. threads: worker\n"
          "threads (0: the process's share of the CPUs). max_length, when not negative, caps the content: no\n"
          "more than that is allocated whatever the frames state, and longer content raises\n"
          "SlotpackError. The GIL is released while the frames are decoded.");
    m.def("decompress_into", &decompress_into, "data"_a, "out"_a, py::kw_only(), "threads"_a = 1,
          "Decodes all frames of `data` into the writable buffer `out` and returns the number\n"
          "of bytes written; ValueError when the content does not fit.");
}

}  // namespace slotpack_python
