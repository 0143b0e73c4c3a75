// What the frame parts of the module share: frame options from keyword arguments, library
// errors turned into Python exceptions, and a lock that keeps one object to one thread.
#pragma once

#include <pybind11/pybind11.h>
#include <slotpack/frame.h>

#include <cstdint>
#include <mutex>

#include "module.h"

namespace slotpack_python {

// The frame options of the keyword arguments of `function` (its name, for messages), from the
// one table of them (frame_keywords.cpp); the defaults for those not given. TypeError for an
// unknown keyword or a value of the wrong type, ValueError for a block size the format cannot
// state. content_size (an int, or None for unknown) only where `takes_content_size`.
slotpack::frame_options frame_options_from(const char* function, const py::kwargs& kwargs,
                                           bool takes_content_size);
// ValueError for a level outside 1 to 9.
void check_level(int level);

// Raises the Python exception for a failed frame call: SlotpackError with the library's message
// for input that is damaged or not a frame, MemoryError for out_of_memory, ValueError for the
// caller's mistakes (a bad argument, a range past the end, a destination too small).
[[noreturn]] void raise_frame_error(slotpack::frame_error error, std::uint64_t detail);

inline void check(const slotpack::frame_result& result) {
    if (!result.ok()) [[unlikely]]
        raise_frame_error(result.error, result.detail);
}

// Holds an object's mutex for the length of one method: the library's objects serve one thread
// at a time, and Python threads may share an object. Waits with the GIL released, so that the
// thread holding the mutex can take the GIL back.
class object_lock {
public:
    explicit object_lock(std::mutex& mutex) : mutex_(mutex) {
        if (!mutex_.try_lock()) {
            py::gil_scoped_release unlocked;
            mutex_.lock();
        }
    }
    object_lock(const object_lock&) = delete;
    object_lock& operator=(const object_lock&) = delete;
    ~object_lock() { mutex_.unlock(); }

private:
    std::mutex& mutex_;
};

void add_frame_functions(py::module_& m);
void add_stream_classes(py::module_& m);
void add_seek_index(py::module_& m);
void add_frame_info(py::module_& m);

}  // namespace slotpack_python
