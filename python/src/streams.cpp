// Streaming objects in the manner of zlib.compressobj and lz4.frame: slotpack.Compressor and
// slotpack.Decompressor over the frame library's push-style compressor and decompressor.
#include <pybind11/stl.h>
#include <slotpack/frame.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "buffers.h"
#include "frame_support.h"
#include "thread_share.h"

namespace slotpack_python {
namespace {

// The first room given for output: enough for a compressed block at the default size.
constexpr std::size_t FIRST_ROOM = std::size_t{1} << 16;

// The modes of Compressor.flush, as zlib and zstandard name theirs.
constexpr int FLUSH_BLOCK = 1;
constexpr int FLUSH_FRAME = 2;

class compressor {
public:
    explicit compressor(const py::kwargs& keywords)
        : compressor(frame_options_from("Compressor", keywords, true)) {}

    explicit compressor(slotpack::frame_options options)
        : share_(options.threads), block_size_(options.block_size) {
        options.threads = share_.count();
        check(frame_.start(options));
    }

    py::bytes compress(const buffer_arg& data) {
        object_lock lock(mutex_);
        check_usable();
        input_buffer in(data);
        // A call that completes blocks gives about their compressed size.
        bytes_result out(in.size() + in.size() / 256 + FIRST_ROOM);
        std::size_t consumed = 0, produced = 0;
        for (;;) {
            const auto result =
                step(in.data() + consumed, in.size() - consumed, out, produced, false);
            consumed += result.consumed;
            if (consumed == in.size() && produced < out.capacity()) break;
            if (produced == out.capacity()) out.resize(out.capacity() * 2);
        }
        return out.finish(produced);
    }

    // FLUSH_FRAME ends the frame and the compressor with it; FLUSH_BLOCK ends the block in
    // progress early, so that all data so far can be decoded from the bytes returned, and the
    // frame goes on.
    py::bytes flush(int mode) {
        object_lock lock(mutex_);
        check_usable();
        if (mode != FLUSH_FRAME && mode != FLUSH_BLOCK)
            throw py::value_error("mode must be FLUSH_FRAME or FLUSH_BLOCK, not " +
                                  std::to_string(mode));
        bytes_result out(std::size_t{block_size_} + FIRST_ROOM);
        std::size_t produced = 0;
        for (;;) {
            const auto result = mode == FLUSH_FRAME ? step(nullptr, 0, out, produced, true)
                                                    : flush_step(out, produced);
            if (result.done) break;
            if (produced == out.capacity()) out.resize(out.capacity() * 2);
        }
        if (mode == FLUSH_FRAME) state_ = state::flushed;
        return out.finish(produced);
    }

private:
    enum class state { open, flushed, failed };

    void check_usable() const {
        if (state_ == state::flushed) throw py::value_error("the compressor has been flushed");
        if (state_ == state::failed) throw py::value_error("the compressor failed earlier");
    }

    // One call of the library, the GIL released, its output appended to `out` at `produced`.
    slotpack::stream_result step(const std::uint8_t* input, std::size_t size, bytes_result& out,
                                 std::size_t& produced, bool end) {
        slotpack::stream_result result;
        {
            py::gil_scoped_release unlocked;
            result =
                frame_.compress(input, size, out.data() + produced, out.capacity() - produced, end);
        }
        produced += result.produced;
        if (!result.ok()) {
            state_ = state::failed;
            raise_frame_error(result.error, result.detail);
        }
        return result;
    }

    slotpack::stream_result flush_step(bytes_result& out, std::size_t& produced) {
        slotpack::stream_result result;
        {
            py::gil_scoped_release unlocked;
            result = frame_.flush(out.data() + produced, out.capacity() - produced);
        }
        produced += result.produced;
        if (!result.ok()) {
            state_ = state::failed;
            raise_frame_error(result.error, result.detail);
        }
        return result;
    }

    thread_share share_;  // first, so that it outlives the workers of frame_
    std::mutex mutex_;
    slotpack::frame_compressor frame_;
    std::uint32_t block_size_ = slotpack::FRAME_DEFAULT_BLOCK_SIZE;
    state state_ = state::open;
};

// The frame magic: data after the last frame that does not begin a frame or a skippable frame
// is handed back as unused_data as soon as its first bytes tell.
constexpr std::size_t MAGIC_SIZE = 4;

class decompressor {
public:
    decompressor(unsigned threads, bool strict) : share_(threads), strict_(strict) {
        options_.threads = share_.count();
        options_.single_frame = true;
        check(frame_.start(options_));
    }

    py::bytes decompress(const buffer_arg& data, Py_ssize_t max_length) {
        object_lock lock(mutex_);
        if (failed_) throw py::value_error("the decompressor failed earlier");
        input_buffer in(data);
        if (trailing_) {
            unused_.insert(unused_.end(), in.data(), in.data() + in.size());
            return py::bytes();
        }
        // Input left from earlier calls goes first; without any, the caller's buffer is read
        // in place and only what is not taken is kept.
        const std::uint8_t* input = in.data();
        std::size_t size = in.size();
        if (!pending_.empty()) {
            pending_.insert(pending_.end(), in.data(), in.data() + in.size());
            input = pending_.data();
            size = pending_.size();
        }
        const std::size_t limit = max_length < 0 ? SIZE_MAX : static_cast<std::size_t>(max_length);
        bytes_result out(std::min(limit, size * 2 + FIRST_ROOM));
        std::size_t consumed = 0, produced = 0;
        while (produced < limit) {
            // The library stops at each frame's end and says where it is: what follows is the
            // next frame, or, once its first bytes tell, data after the frames.
            if (at_boundary_ && !next_is_a_frame(input + consumed, size - consumed, false)) {
                if (!trailing_) break;  // a magic's first bytes: more must tell
                unused_.assign(input + consumed, input + size);
                pending_.clear();
                return out.finish(produced);
            }
            const auto result = step(input + consumed, size - consumed, out, produced, false);
            consumed += result.consumed;
            if (produced == out.capacity() && produced < limit) {
                out.resize(std::min(limit, out.capacity() * 2));
            } else if (result.consumed == 0 && result.produced == 0 && !result.done) {
                break;  // it needs more input than there is, or room that it was not given
            }
        }
        // Cut short by max_length: content may be ready without more input.
        more_output_ = produced == limit;
        keep_unconsumed(input, consumed, size);
        return out.finish(produced);
    }

    // Declares the end of the input: returns the content still held and raises SlotpackError
    // when the data stops inside a frame (or holds none).
    py::bytes flush() {
        object_lock lock(mutex_);
        if (failed_) throw py::value_error("the decompressor failed earlier");
        bytes_result out(FIRST_ROOM);
        std::size_t produced = 0;
        if (trailing_) return out.finish(0);
        std::size_t consumed = 0;
        for (;;) {
            const std::uint8_t* rest = pending_.data() + consumed;
            const std::size_t left = pending_.size() - consumed;
            if (at_boundary_ && (left == 0 || !next_is_a_frame(rest, left, true))) {
                if (!trailing_) unused_.assign(rest, rest + left);
                break;
            }
            const auto result = step(rest, left, out, produced, true);
            consumed += result.consumed;
            if (produced == out.capacity()) out.resize(out.capacity() * 2);
        }
        pending_.clear();
        trailing_ = true;  // later input is data after the stream
        return out.finish(produced);
    }

    // The input so far ends at the end of a frame, all of its content has been given out and
    // nothing after it may begin another frame: flush() would give nothing more and not fail.
    bool eof() {
        object_lock lock(mutex_);
        return trailing_ || (at_boundary_ && pending_.empty());
    }

    py::bytes unused_data() {
        object_lock lock(mutex_);
        return py::bytes(reinterpret_cast<const char*>(unused_.data()), unused_.size());
    }

    // False when decompress() can give more content without more input (max_length cut it).
    bool needs_input() {
        object_lock lock(mutex_);
        if (trailing_) return true;
        return !more_output_ && (pending_.empty() || at_boundary_);
    }

private:
    // One call of the library, the GIL released, its output appended to `out` at `produced`.
    // At a frame's end the library stops (single_frame) and starts again for the next one.
    slotpack::stream_result step(const std::uint8_t* input, std::size_t size, bytes_result& out,
                                 std::size_t& produced, bool end) {
        slotpack::stream_result result;
        {
            py::gil_scoped_release unlocked;
            result = frame_.decompress(input, size, out.data() + produced,
                                       out.capacity() - produced, end);
        }
        produced += result.produced;
        if (!result.ok()) {
            failed_ = true;
            raise_frame_error(result.error, result.detail);
        }
        if (result.done) {
            at_boundary_ = true;
            check(frame_.start(options_));
        } else if (result.consumed != 0) {
            at_boundary_ = false;
        }
        return result;
    }

    // At a frame's end, whether the `size` bytes at `next` begin another frame (or skippable
    // frame). Fewer bytes than a magic that may begin one are a frame begun, unless `end`
    // (then the library finds it cut short); bytes that cannot end the stream: they become
    // unused_data, or, strict, an error.
    bool next_is_a_frame(const std::uint8_t* next, std::size_t size, bool end) {
        static constexpr std::uint8_t MAGIC_START[3] = {0x53, 0x4C, 0x50};
        if (size == 0) return false;
        const bool may_begin =
            std::memcmp(next, MAGIC_START, std::min<std::size_t>(size, 3)) == 0 &&
            (size < MAGIC_SIZE || next[3] == 0x9A || (next[3] & 0xF0) == 0xA0);
        if (may_begin) return size >= MAGIC_SIZE || end;
        if (strict_) {
            failed_ = true;
            raise_frame_error(slotpack::frame_error::data_after_frames, 0);
        }
        trailing_ = true;
        return false;
    }

    void keep_unconsumed(const std::uint8_t* input, std::size_t consumed, std::size_t size) {
        if (input == pending_.data()) {
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
        } else {
            pending_.assign(input + consumed, input + size);
        }
    }

    thread_share share_;  // first, so that it outlives the workers of frame_
    std::mutex mutex_;
    slotpack::decompress_options options_;
    slotpack::frame_decompressor frame_;
    std::vector<std::uint8_t> pending_;  // input given but not yet taken
    std::vector<std::uint8_t> unused_;   // data after the last frame
    bool at_boundary_ = false;  // the input taken ends at a frame's end
    bool more_output_ = false;
    bool trailing_ = false;  // the stream has ended: what follows is unused_data
    bool failed_ = false;
    bool strict_;
};

}  // namespace

void add_stream_classes(py::module_& m) {
    using namespace pybind11::literals;
    py::class_<compressor>(m, "Compressor",
                           "Writes one frame from data given in pieces: compress() returns the\n"
                           "frame bytes that are ready, flush() ends the frame and returns the\n"
                           "rest. The arguments are those of slotpack.compress; content_size,\n"
                           "when given, is stated in the header and checked. The frame is the\n"
                           "same as slotpack.compress makes, however the data is cut.")
        .def(py::init<const py::kwargs&>(),
             "Compressor(*, block_size=1048576, threads=1, content_checksum=True,\n"
             "           block_checksum=False, seek_index=False, content_size=None,\n"
             "           level=1, fast_decode=False)")
        .def("compress", &compressor::compress, "data"_a,
             "Takes the bytes of any contiguous buffer and returns the frame bytes now ready\n"
             "(often none: a block is written when it is full).")
        .def("flush", &compressor::flush, "mode"_a = FLUSH_FRAME,
             "FLUSH_FRAME (the default): ends the frame and returns its last bytes; the\n"
             "compressor is then finished. FLUSH_BLOCK: ends the block in progress early and\n"
             "returns the bytes that make all data so far decodable; the frame goes on.");
    m.attr("FLUSH_BLOCK") = FLUSH_BLOCK;
    m.attr("FLUSH_FRAME") = FLUSH_FRAME;

    py::class_<decompressor>(m, "Decompressor",
                             "Decodes frames given in pieces and returns their content, checking\n"
                             "every checksum. Concatenated frames give their joined contents;\n"
                             "data after the last frame that is not a frame ends the stream and\n"
                             "is kept in unused_data (strict: raises SlotpackError instead).\n"
                             "threads: worker threads (0: the process's share of the CPUs).")
        .def(py::init<unsigned, bool>(), py::kw_only(), "threads"_a = 1, "strict"_a = false)
        .def("decompress", &decompressor::decompress, "data"_a, "max_length"_a = -1,
             "Takes the bytes of any contiguous buffer and returns the content they complete,\n"
             "at most max_length bytes when it is not negative (the rest of the input is kept\n"
             "for the next call; see needs_input). Damaged input raises SlotpackError.")
        .def("flush", &decompressor::flush,
             "Declares the end of the data: returns the content still held, and raises\n"
             "SlotpackError when the data stops inside a frame or holds no frame at all.")
        .def_property_readonly("eof", &decompressor::eof,
                               "True when the data so far ends at the end of a frame, all its\n"
                               "content has been returned and nothing after it may begin\n"
                               "another frame: flush() then returns nothing and does not raise.\n"
                               "Bytes after a frame that begin a frame's magic are a frame begun:\n"
                               "eof is False and flush() raises SlotpackError (truncated frame).")
        .def_property_readonly("unused_data", &decompressor::unused_data,
                               "The data after the last frame that is not a frame.")
        .def_property_readonly("needs_input", &decompressor::needs_input,
                               "False when decompress(b\"\") would return more content.");
}

}  // namespace slotpack_python
