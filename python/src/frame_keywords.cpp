// The keyword options of everything that writes frames, declared once: slotpack.compress and
// slotpack.Compressor parse them here, and open(), SlotpackFile and the codec pass theirs
// through by name. A new option is one row of the table.
#include <slotpack/frame.h>

#include <string>

#include "frame_support.h"

namespace slotpack_python {
namespace {

// Turns Python keyword arguments into slotpack::frame_options through a table whose rows pair a
// name with a setter. frame_options_from starts from the default options, finds the row of each
// keyword and lets its setter convert the value with as<T> and store it. block_size and level also
// have their values checked. The first unknown name or bad value throws, so a partly filled set of
// options is never returned.
struct keyword {
    const char* name;
    void (*set)(slotpack::frame_options& options, const py::handle& value);
};

// The value as a T, or TypeError as for a positional argument of the wrong type.
template <typename T>
T as(const py::handle& value, const char* name) {
    try {
        // The cast checks the range as well as the type: threads=-1 or block_size=4294967296 does
        // not fit its unsigned type and ends as a TypeError, not a ValueError.
        return value.cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(name) + ": " + std::string(py::str(py::type::of(value))) +
                             " is not of the type it takes");
    }
}

const keyword KEYWORDS[] = {
    {"block_size",
     [](slotpack::frame_options& o, const py::handle& v) {
         const auto size = as<std::uint32_t>(v, "block_size");
         if (!slotpack::frame_block_size_ok(size))
             throw py::value_error(std::string("block_size must be ") +
                                   slotpack::FRAME_BLOCK_SIZE_RULE + ", not " +
                                   std::to_string(size));
         o.block_size = size;
     }},
    {"threads",
     [](slotpack::frame_options& o, const py::handle& v) { o.threads = as<unsigned>(v, "threads"); }},
    {"content_checksum",
     [](slotpack::frame_options& o, const py::handle& v) {
         o.content_checksum = as<bool>(v, "content_checksum");
     }},
    {"block_checksum",
     [](slotpack::frame_options& o, const py::handle& v) {
         o.block_checksums = as<bool>(v, "block_checksum");
     }},
    {"seek_index",
     [](slotpack::frame_options& o, const py::handle& v) { o.seek_index = as<bool>(v, "seek_index"); }},
    {"level",
     [](slotpack::frame_options& o, const py::handle& v) {
         o.level = as<int>(v, "level");
         // Throwing after the store does no harm, as the options are a local of frame_options_from
         // and are lost with the exception.
         check_level(o.level);
     }},
    {"fast_decode",
     [](slotpack::frame_options& o, const py::handle& v) { o.fast_decode = as<bool>(v, "fast_decode"); }},
};

}  // namespace

slotpack::frame_options frame_options_from(const char* function, const py::kwargs& kwargs,
                                           bool takes_content_size) {
    slotpack::frame_options options;
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::str(key);
        // When content_size is not taken, the name falls through to the table, which has no such
        // row, and is refused like any unknown keyword. None leaves the size unknown, while 0
        // states a content of zero bytes.
        if (takes_content_size && name == "content_size") {
            if (!value.is_none()) {
                options.content_size_known = true;
                options.content_size = as<std::uint64_t>(value, "content_size");
            }
            continue;
        }
        const keyword* found = nullptr;
        for (const keyword& k : KEYWORDS)
            if (name == k.name) found = &k;
        // The text follows Python's own wording, for example: compress() got an unexpected keyword
        // argument 'blocksize'.
        if (found == nullptr)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                 name + "'");
        found->set(options, value);
    }
    return options;
}

}  // namespace slotpack_python
