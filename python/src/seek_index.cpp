// The seek index of a file of frames, for reading any range of its content: slotpack.open()
// uses it to seek. The file is a buffer, a file descriptor read with pread (the GIL released),
// or a Python file object read through its seek and readinto methods.
#include <slotpack/frame.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "buffers.h"
#include "frame_support.h"

namespace slotpack_python {
namespace {

// Where the file's bytes come from, and what went wrong while reading them.
struct file_source {
    // Set only by from_buffer. When it is not null, decode() reads from this memory and the read
    // callback is not used.
    std::unique_ptr<input_buffer> buffer;  // the whole file in memory
    int fd = -1;
    py::object file;  // a file object: the owner of fd, or the one read from
    int error_number = 0;
    std::exception_ptr failure;  // a Python exception raised by the file object

    // The callback given to the library, with the index's source_ as context. It returns the bytes
    // read, fewer than `size` only at the end of the file, or -1 once the cause is stored in
    // error_number or failure. Errors travel that way because an exception leaving a noexcept
    // function would end the process.
    static std::int64_t read(void* context, std::uint64_t offset, void* destination,
                             std::size_t size) noexcept {
        auto& source = *static_cast<file_source*>(context);
        return source.fd >= 0 ? source.read_descriptor(offset, destination, size)
                              : source.read_object(offset, destination, size);
    }

    // Repeats pread because it may return less than asked: for 100 bytes at offset 500, a first
    // result of 60 leads to a second call for 40 bytes at 560.
    std::int64_t read_descriptor(std::uint64_t offset, void* destination, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, static_cast<char*>(destination) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                // The GIL is not held here, so no Python exception can be made; the number waits
                // for raise_failure().
                error_number = errno;
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }

    std::int64_t read_object(std::uint64_t offset, void* destination, std::size_t size) {
        // Taken outside the try block so that the GIL is still held while the handler runs and
        // while the Python objects made inside are released.
        py::gil_scoped_acquire locked;
        try {
            // Seeks on every call, since the offsets asked for need not follow each other and
            // other code may have moved the file's position.
            file.attr("seek")(offset);
            std::size_t done = 0;
            while (done < size) {
                // The view lends the rest of the destination to readinto, which writes straight
                // into it without a copy.
                auto view = py::memoryview::from_memory(static_cast<char*>(destination) + done,
                                                        static_cast<py::ssize_t>(size - done));
                const py::object n = file.attr("readinto")(view);
                if (n.is_none()) continue;  // a non-blocking file without data yet
                const auto got = n.cast<std::size_t>();
                if (got == 0) break;
                done += got;
            }
            return static_cast<std::int64_t>(done);
        } catch (...) {
            // Catches C++ errors too, such as a failed cast of what readinto returned, and keeps
            // the exception whole for raise_failure().
            failure = std::current_exception();
            return -1;
        }
    }

    // Raises what the reader met, in place of the library's read_failed.
    void raise_failure() {
        if (failure) {
            // Cleared before the rethrow, so that a later failure does not raise this one again.
            auto caught = failure;
            failure = nullptr;
            std::rethrow_exception(caught);
        }
        if (error_number != 0) {
            // PyErr_SetFromErrno reads errno, which other calls may have changed since the read
            // failed, so the saved number is put back first.
            errno = error_number;
            error_number = 0;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
    }
};

// Joins a parsed index to the source of the file's bytes. Each factory fills source_ first, then
// reads the index from it once; read() and readinto() later decode ranges from the same source.
// Both hold mutex_, because the stored errors and a file object's position belong to one operation
// at a time.
class seek_index {
public:
    // Each gives nothing (None) for a file without an index.
    static std::unique_ptr<seek_index> from_buffer(const buffer_arg& data) {
        auto index = std::make_unique<seek_index>();
        // Kept in the index, not as a local, because later decodes take their compressed blocks
        // from the same memory.
        index->source_.buffer = std::make_unique<input_buffer>(data);
        const auto& file = *index->source_.buffer;
        slotpack::frame_result result;
        {
            py::gil_scoped_release unlocked;
            result = index->index_.read(file.data(), file.size());
        }
        // Tested before check(), which would throw for it; the null pointer reaches Python as
        // None.
        if (result.error == slotpack::frame_error::no_index) return nullptr;
        check(result);
        return index;
    }

    // The descriptor is borrowed: nothing here closes it, and the reference to `owner` keeps that
    // object from being collected while the index lives.
    static std::unique_ptr<seek_index> from_descriptor(int fd, std::uint64_t size,
                                                       py::object owner) {
        auto index = std::make_unique<seek_index>();
        index->source_.fd = fd;
        index->source_.file = std::move(owner);
        if (!index->read_index(size)) return nullptr;
        return index;
    }

    static std::unique_ptr<seek_index> from_file(py::object file, std::uint64_t size) {
        auto index = std::make_unique<seek_index>();
        // fd stays at -1, which sends file_source::read to the seek and readinto methods.
        index->source_.file = std::move(file);
        if (!index->read_index(size)) return nullptr;
        return index;
    }

    // The buffer's own size is the length asked for; a range past the end is left for the library
    // to report.
    std::size_t readinto(std::uint64_t offset, const py::object& out) {
        object_lock lock(mutex_);
        output_buffer destination(out);
        return decode(offset, destination.size(), destination.data(), destination.size());
    }

    py::bytes read(std::uint64_t offset, std::uint64_t length) {
        object_lock lock(mutex_);
        const std::uint64_t content = index_.summary().original;
        // Subtracting avoids the overflow that offset + length could have. With a content of 100
        // bytes, offset 90 and length 20 fail because 20 > 10, while offset 100 with length 0
        // passes and gives empty bytes. The test comes before the allocation, so an absurd length
        // raises ValueError instead of asking for that much memory.
        if (offset > content || length > content - offset) {
            raise_frame_error(slotpack::frame_error::range_past_end, 0);
        }
        bytes_result out(static_cast<std::size_t>(length));
        return out.finish(decode(offset, length, out.data(), out.capacity()));
    }

    const slotpack::frame_summary& summary() const { return index_.summary(); }

private:
    // A file object is read with the GIL taken back for each read; a descriptor without it.
    bool read_index(std::uint64_t size) {
        slotpack::frame_result result;
        {
            py::gil_scoped_release unlocked;
            result = index_.read(&file_source::read, &source_, size);
        }
        // A stored cause is thrown from here as the file object's own exception or an OSError. If
        // none was stored, the call returns and check() raises the library's read_failed as a
        // BufferError.
        if (result.error == slotpack::frame_error::read_failed) source_.raise_failure();
        if (result.error == slotpack::frame_error::no_index) return false;
        check(result);
        return true;
    }

    // The caller must hold mutex_ and the GIL. The GIL is given up only around the library call,
    // since raising errors afterwards needs it.
    std::size_t decode(std::uint64_t offset, std::uint64_t length, std::uint8_t* destination,
                       std::size_t capacity) {
        slotpack::frame_result result;
        {
            py::gil_scoped_release unlocked;
            if (source_.buffer) {
                result = index_.decompress_range(source_.buffer->data(), source_.buffer->size(),
                                                 offset, length, destination, capacity);
            } else {
                result = index_.decompress_range(&file_source::read, &source_, offset, length,
                                                 destination, capacity);
            }
        }
        if (result.error == slotpack::frame_error::read_failed) source_.raise_failure();
        check(result);
        return static_cast<std::size_t>(result.size);
    }

    std::mutex mutex_;
    slotpack::frame_index index_;
    file_source source_;
};

}  // namespace

void add_seek_index(py::module_& m) {
    using namespace pybind11::literals;
    // No constructor is bound, so Python code gets an index only from the three static methods,
    // whose unique_ptr hands ownership to the Python object.
    py::class_<seek_index>(m, "SeekIndex",
                           "The seek indexes of a file of frames, each with one: where every\n"
                           "block lies, for decoding any range of the content by reading only\n"
                           "the blocks that cover it. The constructors give None for a file\n"
                           "without an index and raise SlotpackError for a damaged one.")
        .def_static("from_buffer", &seek_index::from_buffer, "data"_a,
                    "The index of a file held in a buffer, which is kept for reading.")
        .def_static("from_descriptor", &seek_index::from_descriptor, "fd"_a, "size"_a,
                    "owner"_a = py::none(),
                    "The index of a file of `size` bytes read with pread from `fd`, which must\n"
                    "stay open; `owner` (the file object of fd) is kept alive with the index.")
        .def_static("from_file", &seek_index::from_file, "file"_a, "size"_a,
                    "The index of a file of `size` bytes read through the seek and readinto\n"
                    "methods of the file object `file`.")
        .def("read", &seek_index::read, "offset"_a, "length"_a,
             "Returns `length` bytes of the content from `offset` on; ValueError when the range\n"
             "ends after the content.")
        .def("readinto", &seek_index::readinto, "offset"_a, "out"_a,
             "Fills the writable buffer `out` with the content from `offset` on and returns its\n"
             "length; ValueError when the range ends after the content.")
        .def_property_readonly("content_size",
                               [](const seek_index& i) { return i.summary().original; })
        .def_property_readonly("block_size",
                               [](const seek_index& i) { return i.summary().block_size; })
        .def_property_readonly("blocks", [](const seek_index& i) { return i.summary().blocks; })
        .def_property_readonly("frames", [](const seek_index& i) { return i.summary().frames; })
        .def_property_readonly("compressed_size",
                               [](const seek_index& i) { return i.summary().compressed; });
}

}  // namespace slotpack_python
