// The compiled module slotpack._slotpack; the package `slotpack` re-exports its names.
#include <pybind11/pybind11.h>

#include "frame_support.h"
#include "module.h"

namespace py = pybind11;

// Fills the extension module at import: it registers the C++ error type as a Python exception,
// lets each part add its functions and classes, and puts the block functions in a submodule.
PYBIND11_MODULE(_slotpack, m) {
    m.doc() = "The compiled part of the slotpack package; use the package `slotpack` instead.";
    m.attr("__version__") = SLOTPACK_VERSION_TEXT;

    auto error = py::register_exception<slotpack_python::slotpack_error>(m, "SlotpackError",
                                                                         PyExc_ValueError);
    error.attr("__module__") = "slotpack";
    error.doc() =
        "Raised for damaged or foreign input: a subclass of ValueError whose message is the "
        "library's.";

    slotpack_python::add_frame_functions(m);
    slotpack_python::add_stream_classes(m);
    slotpack_python::add_seek_index(m);
    slotpack_python::add_frame_info(m);
    // The loop must come after add_stream_classes, which creates both names; setting __module__
    // makes the classes show the package's name.
    for (const char* name : {"Compressor", "Decompressor"})
        m.attr(name).attr("__module__") = "slotpack";

    auto block = m.def_submodule("block", "Single blocks, without a frame.");
    slotpack_python::add_block_functions(block);
}
