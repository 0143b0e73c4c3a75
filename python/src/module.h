// What the parts of the compiled module share: the argument type for byte buffers, the error
// type, the per-thread scratch areas, and the functions that add each part to the module.
#pragma once

#include <pybind11/pybind11.h>
#include <slotpack/block.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace slotpack_python {

namespace py = pybind11;

inline bool accept_any(PyObject*) { return true; }

// An argument that is read through the buffer protocol. Any object passes the call; the
// buffer request (input_buffer) raises TypeError for one without a buffer, as bytes() does.
class buffer_arg : public py::object {
public:
    PYBIND11_OBJECT_DEFAULT(buffer_arg, py::object, accept_any)
};

// Damaged or foreign input, or a failure of the library: slotpack.SlotpackError in Python,
// a subclass of ValueError, carrying the library's message.
class slotpack_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scratch areas of the calling thread: Python threads that run the library at once, the GIL
// released, each use their own.
inline std::uint8_t* compress_scratch() {
    thread_local std::array<std::uint8_t, slotpack::COMPRESS_SCRATCH_SIZE> area;
    return area.data();
}
inline std::uint8_t* decompress_scratch() {
    thread_local std::array<std::uint8_t, slotpack::DECOMPRESS_SCRATCH_SIZE> area;
    return area.data();
}

void add_block_functions(py::module_& block);

}  // namespace slotpack_python

namespace pybind11::detail {
template <>
struct handle_type_name<slotpack_python::buffer_arg> {
    static constexpr auto name = const_name("Buffer");
};
}  // namespace pybind11::detail
