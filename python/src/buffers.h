// Bytes in and out of the module without copies: any contiguous buffer-protocol object is read
// in place, and results are written straight into the bytes object that Python receives.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace slotpack_python {

namespace py = pybind11;

// A read-only view of a contiguous buffer (bytes, bytearray, memoryview, array.array, numpy
// arrays in C or Fortran order), held until the view is dropped: while it is held, the owner
// cannot resize or free the memory, so the bytes may be read with the GIL released.
class input_buffer {
public:
    explicit input_buffer(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_ANY_CONTIGUOUS) != 0) {
            throw py::error_already_set();
        }
    }
    input_buffer(const input_buffer&) = delete;
    input_buffer& operator=(const input_buffer&) = delete;
    ~input_buffer() { PyBuffer_Release(&view_); }

    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// A writable contiguous buffer of the caller's (bytearray, memoryview, numpy array), for
// readinto and numcodecs' out= arguments.
class output_buffer {
public:
    explicit output_buffer(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_ANY_CONTIGUOUS | PyBUF_WRITABLE) != 0) {
            throw py::error_already_set();
        }
    }
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;
    ~output_buffer() { PyBuffer_Release(&view_); }

    std::uint8_t* data() const { return static_cast<std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// A bytes object under construction: allocated at its largest size, filled through data() with
// or without the GIL, then cut to the size written. Its bytes are not initialised.
class bytes_result {
public:
    explicit bytes_result(std::size_t capacity) {
        if (capacity > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
        object_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
        if (object_ == nullptr) throw py::error_already_set();
    }
    bytes_result(const bytes_result&) = delete;
    bytes_result& operator=(const bytes_result&) = delete;
    ~bytes_result() { Py_XDECREF(object_); }

    std::uint8_t* data() const {
        return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object_));
    }
    std::size_t capacity() const { return static_cast<std::size_t>(PyBytes_GET_SIZE(object_)); }

    // Makes room for `capacity` bytes, keeping those written; needs the GIL.
    void resize(std::size_t capacity) {
        if (capacity > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
        if (_PyBytes_Resize(&object_, static_cast<Py_ssize_t>(capacity)) != 0) {
            throw py::error_already_set();
        }
    }

    // Gives the bytes object, cut to its first `size` bytes; needs the GIL.
    py::bytes finish(std::size_t size) {
        if (size != capacity() && _PyBytes_Resize(&object_, static_cast<Py_ssize_t>(size)) != 0) {
            throw py::error_already_set();  // _PyBytes_Resize has dropped the object
        }
        PyObject* object = object_;
        object_ = nullptr;
        return py::reinterpret_steal<py::bytes>(object);
    }

private:
    PyObject* object_ = nullptr;
};

}  // namespace slotpack_python
