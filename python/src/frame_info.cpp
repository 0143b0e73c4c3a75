// slotpack._frame_header: what a frame's header states, read from the header alone; the package
// wraps it as slotpack.frame_info.
#include <slotpack/frame.h>

#include "buffers.h"
#include "frame_support.h"

namespace slotpack_python {
namespace {

py::tuple frame_header(const buffer_arg& data) {
    input_buffer in(data);
    slotpack::frame_header_info info;
    check(slotpack::read_frame_header(in.data(), in.size(), info));
    py::object content_size = py::none();
    if (info.content_size_known) content_size = py::int_(info.content_size);
    return py::make_tuple(content_size, info.block_size, info.content_checksum,
                          info.block_checksums, info.seek_index, info.header_size);
}

}  // namespace

void add_frame_info(py::module_& m) {
    m.def("_frame_header", &frame_header, py::arg("data"),
          "The fields of slotpack.FrameInfo for the first frame of `data`, as a tuple.");
}

}  // namespace slotpack_python
