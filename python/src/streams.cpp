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
    compressor(std::uint32_t block_size, unsigned threads, bool content_checksum,
               bool block_checksum, bool seek_index, std::optional<std::uint64_t> content_size,
               int level, bool fast_decode)
        : share_(threads), block_size_(block_size) {
        auto options = make_frame_options(block_size, share_.count(), content_checksum,
                                          block_checksum, seek_index, level, fast_decode);
        if (content_size) {
            options.content_size_known = true;
            options.content_size = *content_size;
        }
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
    std::uint32_t block_size_;
    state state_ = state::open;
};

// The frame magic: data after the last frame that does not begin a frame or a skippable frame
// is handed back as unused_data once this many bytes of it are known.
constexpr std::size_t MAGIC_SIZE = 4;

class decompressor {
public:
    decompressor(unsigned threads, bool strict) : share_(threads), strict_(strict) {
        check(frame_.start(share_.count()));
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
            // The decompressor is given no more than it asks for, so that it never reads past
            // the end of a frame: where the frames end, the data that follows is known exactly.
            std::size_t give = std::min(size - consumed, hint_);
            if (at_boundary_ && size - consumed < MAGIC_SIZE) give = 0;
            const auto result = step(input + consumed, give, out, produced, false);
            if (trailing_) {
                unused_.assign(input + consumed, input + size);
                pending_.clear();
                return out.finish(produced);
            }
            consumed += result.consumed;
            if (produced == out.capacity() && produced < limit) {
                out.resize(std::min(limit, out.capacity() * 2));
            } else if (result.consumed == 0 && result.produced == 0) {
                break;  // it needs more input than there is, or room that it was not given
            }
        }
        // Cut short by max_length: content may be ready without more input.
        more_output_ = produced == limit;
        keep_unconsumed(input, consumed, size);
        settle_tail();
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
            const auto result =
                step(pending_.data() + consumed, pending_.size() - consumed, out, produced, true);
            if (trailing_) {
                unused_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(consumed),
                               pending_.end());
                break;
            }
            consumed += result.consumed;
            if (result.done) break;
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
        return !more_output_ &&
               (pending_.empty() || (at_boundary_ && pending_.size() < MAGIC_SIZE));
    }

private:
    // One call of the library, the GIL released, its output appended to `out` at `produced`.
    // Data after the frames either ends the stream (trailing_ is set) or, strict, is an error.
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
            if (result.error == slotpack::frame_error::data_after_frames && at_boundary_ &&
                !strict_) {
                trailing_ = true;
                return result;
            }
            failed_ = true;
            raise_frame_error(result.error, result.detail);
        }
        hint_ = result.hint;
        if (result.done) {
            at_boundary_ = true;
        } else if (result.consumed != 0) {
            at_boundary_ = false;
        }
        return result;
    }

    // After a frame, fewer bytes than a magic are held until they tell: those that cannot begin
    // a frame's or a skippable frame's magic ("SLP") end the stream at once, as unused_data;
    // those that may are a frame begun, which flush() finds cut short.
    void settle_tail() {
        static constexpr std::uint8_t MAGIC_START[3] = {0x53, 0x4C, 0x50};
        if (strict_ || trailing_ || !at_boundary_ || pending_.empty() ||
            pending_.size() >= MAGIC_SIZE)
            return;
        if (std::memcmp(pending_.data(), MAGIC_START, pending_.size()) == 0) return;
        trailing_ = true;
        unused_.assign(pending_.begin(), pending_.end());
        pending_.clear();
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
    slotpack::frame_decompressor frame_;
    std::vector<std::uint8_t> pending_;  // input given but not yet taken
    std::vector<std::uint8_t> unused_;   // data after the last frame
    std::size_t hint_ = 1;
    bool at_boundary_ = false;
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
        .def(py::init<std::uint32_t, unsigned, bool, bool, bool, std::optional<std::uint64_t>,
                      int, bool>(),
             py::kw_only(), "block_size"_a = slotpack::FRAME_DEFAULT_BLOCK_SIZE, "threads"_a = 1,
             "content_checksum"_a = true, "block_checksum"_a = false, "seek_index"_a = false,
             "content_size"_a = py::none(), "level"_a = slotpack::DEFAULT_LEVEL,
             "fast_decode"_a = false)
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
