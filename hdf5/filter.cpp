// The HDF5 filter plugin: every chunk written becomes one slotpack frame, every frame read is
// decoded and checked. HDF5 loads the plugin through the H5PL interface and calls the filter
// function below; the plugin calls no HDF5 function, so it loads into any HDF5 1.10 or later,
// whichever copy of the library the program uses (h5py's own included).
#include <H5PLextern.h>
#include <H5Zpublic.h>
#include <slotpack/block.h>
#include <slotpack/frame.h>
#include <slotpack/hdf5_filter.h>

#include <cstdint>
#include <cstdlib>

namespace {

static_assert(SLOTPACK_HDF5_MAX_LEVEL == slotpack::MAX_LEVEL);
static_assert(slotpack::DEFAULT_LEVEL == slotpack::frame_options{}.level);

// The filter gives HDF5 buffers that HDF5 frees, and frees the ones it is given: with malloc
// and free, as HDF5 does by default, since H5allocate_memory would tie the plugin to one copy
// of the library.
std::size_t fail(void* out) noexcept {
    std::free(out);
    return 0;
}

// Returns the frame's size, or 0 (HDF5's failure) for options that the frame cannot state.
std::size_t encode(std::size_t cd_count, const unsigned cd_values[], std::size_t size,
                   std::size_t* buffer_size, void** buffer) noexcept {
    slotpack::frame_options options;
    if (cd_count > SLOTPACK_HDF5_CD_LEVEL && cd_values[SLOTPACK_HDF5_CD_LEVEL] != 0) {
        if (cd_values[SLOTPACK_HDF5_CD_LEVEL] > SLOTPACK_HDF5_MAX_LEVEL) return 0;
        options.level = static_cast<int>(cd_values[SLOTPACK_HDF5_CD_LEVEL]);
    }
    if (cd_count > SLOTPACK_HDF5_CD_BLOCK_SIZE && cd_values[SLOTPACK_HDF5_CD_BLOCK_SIZE] != 0)
        options.block_size = cd_values[SLOTPACK_HDF5_CD_BLOCK_SIZE];
    if (cd_count > SLOTPACK_HDF5_CD_FAST_DECODE)
        options.fast_decode = cd_values[SLOTPACK_HDF5_CD_FAST_DECODE] != 0;
    // frame_bound refuses a block size or level that the frame options do not take.
    const std::uint64_t bound = slotpack::frame_bound(size, options);
    if (bound == 0) return 0;
    void* out = std::malloc(static_cast<std::size_t>(bound));
    if (out == nullptr) return 0;
    const slotpack::frame_result r =
        slotpack::compress_frame(*buffer, size, out, static_cast<std::size_t>(bound), options);
    if (!r.ok()) return fail(out);
    std::free(*buffer);
    *buffer = out;
    *buffer_size = static_cast<std::size_t>(bound);
    return static_cast<std::size_t>(r.size);
}

// Returns the chunk's size, or 0 for a frame that is damaged, foreign or not whole.
std::size_t decode(std::size_t size, std::size_t* buffer_size, void** buffer) noexcept {
    slotpack::frame_header_info header;
    if (!slotpack::read_frame_header(*buffer, size, header).ok()) return 0;
    // The filter writes the content size; room for more than the frame's blocks can hold, or
    // than a chunk may have (4 GiB), is not given whatever the header says. Every block takes
    // 4 bytes at least.
    if (!header.content_size_known || header.content_size > UINT32_MAX ||
        header.content_size > (size / 4) * std::uint64_t{header.block_size})
        return 0;
    const auto content = static_cast<std::size_t>(header.content_size);
    void* out = std::malloc(content == 0 ? 1 : content);
    if (out == nullptr) return 0;
    const slotpack::frame_result r = slotpack::decompress_frame(*buffer, size, out, content);
    if (!r.ok() || r.size != content) return fail(out);
    std::free(*buffer);
    *buffer = out;
    *buffer_size = content == 0 ? 1 : content;
    return content;
}

std::size_t slotpack_filter(unsigned flags, std::size_t cd_count, const unsigned cd_values[],
                            std::size_t size, std::size_t* buffer_size, void** buffer) {
    if ((flags & H5Z_FLAG_REVERSE) != 0) return decode(size, buffer_size, buffer);
    return encode(cd_count, cd_values, size, buffer_size, buffer);
}

const H5Z_class2_t filter_class = {
    H5Z_CLASS_T_VERS,         // version
    SLOTPACK_HDF5_FILTER_ID,  // id
    1,                        // encoder_present
    1,                        // decoder_present
    "slotpack",               // name
    nullptr,                  // can_apply: any type, any chunk
    nullptr,                  // set_local: the client data is used as given
    slotpack_filter,          // filter
};

}  // namespace

extern "C" {

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }

const void* H5PLget_plugin_info(void) { return &filter_class; }

}  // extern "C"
