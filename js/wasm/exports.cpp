// The functions that the JavaScript package calls: the frame library's C entry points, reshaped
// so that JavaScript touches no struct of the library. Every 64-bit number crosses as a double
// (exact up to 2^53, far beyond a 32-bit memory), and every result is written into `out`, a
// small array of doubles that the caller owns: out[0] the size (or bytes consumed), out[1] bytes
// produced, out[2] the detail that the error message names, out[3] done, out[4] the hint. The
// return value is the error code. Option and summary structs are made and read here, so that a
// field added to them changes nothing on the JavaScript side.
#include <slotpack/slotpack_frame.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#define SLOTPACK_JS_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

namespace {

int put(const slotpack_frame_result& r, double* out) {
    out[0] = static_cast<double>(r.size);
    out[1] = 0;
    out[2] = static_cast<double>(r.detail);
    return r.error;
}

int put(const slotpack_frame_stream_result& r, double* out) {
    out[0] = static_cast<double>(r.consumed);
    out[1] = static_cast<double>(r.produced);
    out[2] = static_cast<double>(r.detail);
    out[3] = r.done;
    out[4] = static_cast<double>(r.hint);
    return r.error;
}

// Levels other than the library's default, and fast decode, exist only where the options carry
// them.
template <typename Options>
bool set_level(Options& options, int level, int fast_decode) {
    if constexpr (requires { options.level; }) {
        options.level = level;
    } else if (level != 1) {
        return false;
    }
    if constexpr (requires { options.fast_decode; }) {
        options.fast_decode = fast_decode;
    } else if (fast_decode != 0) {
        return false;
    }
    return true;
}

// The host's read function: `context` names the file on the JavaScript side. It returns the
// count read, fewer only at the end of the file, or -1 when the bytes are not at hand.
extern "C" __attribute__((import_module("env"), import_name("read_at"))) double
host_read_at(std::uint32_t context, double offset, void* buffer, std::uint32_t size);

std::int64_t read_at(void* context, std::uint64_t offset, void* buffer, std::size_t size) {
    return static_cast<std::int64_t>(
        host_read_at(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context)),
                     static_cast<double>(offset), buffer, static_cast<std::uint32_t>(size)));
}

// The host's advice function: the pieces that reads will soon ask for.
extern "C" __attribute__((import_module("env"), import_name("advise_at"))) void
host_advise_at(std::uint32_t context, double offset, std::uint32_t size);

void advise_at(void* context, std::uint64_t offset, std::size_t size) {
    host_advise_at(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context)),
                   static_cast<double>(offset), static_cast<std::uint32_t>(size));
}

void* context_of(std::uint32_t file) { return reinterpret_cast<void*>(std::uintptr_t{file}); }

}  // namespace

SLOTPACK_JS_EXPORT(sp_malloc) void* sp_malloc(std::size_t size) { return std::malloc(size); }
SLOTPACK_JS_EXPORT(sp_free) void sp_free(void* pointer) { std::free(pointer); }

SLOTPACK_JS_EXPORT(sp_message)
std::size_t sp_message(int error, double detail, char* buffer, std::size_t capacity) {
    return slotpack_frame_error_message(error, static_cast<std::uint64_t>(detail), buffer,
                                        capacity);
}

// Options for a frame, or null when out of memory or when the level is not one the library has
// (the caller reports that as a bad argument). Freed with sp_free.
SLOTPACK_JS_EXPORT(sp_options_create)
slotpack_frame_options* sp_options_create(std::uint32_t block_size, int content_checksum,
                                          int block_checksums, int seek_index, int level,
                                          int fast_decode) {
    auto* options = static_cast<slotpack_frame_options*>(std::malloc(sizeof(slotpack_frame_options)));
    if (options == nullptr) return nullptr;
    slotpack_frame_options_init(options);
    options->block_size = block_size;
    options->content_checksum = content_checksum;
    options->block_checksums = block_checksums;
    options->seek_index = seek_index;
    options->threads = 1;
    if (!set_level(*options, level, fast_decode)) {
        std::free(options);
        return nullptr;
    }
    return options;
}

SLOTPACK_JS_EXPORT(sp_options_content_size)
void sp_options_content_size(slotpack_frame_options* options, int known, double size) {
    options->content_size_known = known;
    options->content_size = static_cast<std::uint64_t>(size);
}

SLOTPACK_JS_EXPORT(sp_bound)
double sp_bound(double size, const slotpack_frame_options* options) {
    return static_cast<double>(slotpack_frame_bound(static_cast<std::uint64_t>(size), options));
}

SLOTPACK_JS_EXPORT(sp_compress)
int sp_compress(const void* source, std::size_t size, void* destination, std::size_t capacity,
                const slotpack_frame_options* options, double* out) {
    return put(slotpack_frame_compress(source, size, destination, capacity, options), out);
}

// Decodes every frame of the input into a buffer of its own, sized by the content size that the
// first frame states when it is believable and grown as concatenated frames or frames that do
// not state it need; `*content` is that buffer (free it with sp_free; null when out[0] is 0).
// The streaming decompressor keeps to the room it is given whatever the frames claim.
SLOTPACK_JS_EXPORT(sp_decompress)
int sp_decompress(const std::uint8_t* source, std::size_t size, std::uint8_t** content,
                  double* out) {
    *content = nullptr;
    out[0] = out[2] = 0;
    std::size_t capacity = size * 2 + 65536;
    const slotpack_frame_result stated = slotpack_frame_content_size(source, size);
    if (stated.error == SLOTPACK_FRAME_ERROR_NONE) {
        // A block of 64 MiB takes at least 9 bytes: a larger claim is not to be believed.
        if (stated.size <= (std::uint64_t{size} / 9 + 1) * SLOTPACK_FRAME_MAX_BLOCK_SIZE &&
            stated.size < 0x80000000u)
            capacity = static_cast<std::size_t>(stated.size);
    } else if (stated.error != SLOTPACK_FRAME_ERROR_SIZE_UNKNOWN) {
        return put(stated, out);
    }
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
    if (buffer == nullptr) return put(slotpack_frame_result{0, SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY, 0}, out);
    if (stated.error == SLOTPACK_FRAME_ERROR_NONE && capacity == stated.size) {
        // One frame of the size it states, the common case, is decoded in one call; more
        // content than it states (frames after it) goes through the stream below.
        const slotpack_frame_result r =
            slotpack_frame_decompress(source, size, buffer, capacity, 1);
        if (r.error != SLOTPACK_FRAME_ERROR_DESTINATION_TOO_SMALL) {
            if (r.error == SLOTPACK_FRAME_ERROR_NONE) *content = buffer;
            else std::free(buffer);
            return put(r, out);
        }
    }
    slotpack_frame_decompressor* decompressor = slotpack_frame_decompressor_create();
    int error = SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY;
    if (decompressor != nullptr) {
        error = slotpack_frame_decompressor_start(decompressor, 1).error;
        std::size_t consumed = 0, produced = 0;
        while (error == SLOTPACK_FRAME_ERROR_NONE) {
            const slotpack_frame_stream_result r =
                slotpack_frame_decompress_stream(decompressor, source + consumed, size - consumed,
                                                 buffer + produced, capacity - produced, 1);
            consumed += r.consumed;
            produced += r.produced;
            error = r.error;
            out[2] = static_cast<double>(r.detail);
            if (error != SLOTPACK_FRAME_ERROR_NONE || r.done) break;
            if (produced == capacity && r.consumed == 0 && r.produced == 0) {
                const std::size_t grown = capacity > 0x40000000u ? 0xFFFF0000u : capacity * 2 + 65536;
                auto* larger = grown > capacity ? static_cast<std::uint8_t*>(std::realloc(buffer, grown)) : nullptr;
                if (larger == nullptr) {
                    error = SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY;
                    break;
                }
                buffer = larger;
                capacity = grown;
            }
        }
        out[0] = static_cast<double>(produced);
    }
    slotpack_frame_decompressor_free(decompressor);
    if (error != SLOTPACK_FRAME_ERROR_NONE) {
        std::free(buffer);
        out[0] = 0;
        return error;
    }
    *content = buffer;
    return error;
}

// Streaming compression.
SLOTPACK_JS_EXPORT(sp_compressor_create)
slotpack_frame_compressor* sp_compressor_create() { return slotpack_frame_compressor_create(); }
SLOTPACK_JS_EXPORT(sp_compressor_free)
void sp_compressor_free(slotpack_frame_compressor* compressor) {
    slotpack_frame_compressor_free(compressor);
}
SLOTPACK_JS_EXPORT(sp_compressor_start)
int sp_compressor_start(slotpack_frame_compressor* compressor,
                        const slotpack_frame_options* options, double* out) {
    return put(slotpack_frame_compressor_start(compressor, options), out);
}
SLOTPACK_JS_EXPORT(sp_compress_stream)
int sp_compress_stream(slotpack_frame_compressor* compressor, const void* input,
                       std::size_t input_size, void* output, std::size_t capacity, int end,
                       double* out) {
    return put(slotpack_frame_compress_stream(compressor, input, input_size, output, capacity, end),
               out);
}

// Streaming decompression through views of the decompressor's own buffers: `*view` is where
// the content shown lies, out[1] its size.
SLOTPACK_JS_EXPORT(sp_decompressor_create)
slotpack_frame_decompressor* sp_decompressor_create() {
    return slotpack_frame_decompressor_create();
}
SLOTPACK_JS_EXPORT(sp_decompressor_free)
void sp_decompressor_free(slotpack_frame_decompressor* decompressor) {
    slotpack_frame_decompressor_free(decompressor);
}
SLOTPACK_JS_EXPORT(sp_decompressor_start)
int sp_decompressor_start(slotpack_frame_decompressor* decompressor, double* out) {
    return put(slotpack_frame_decompressor_start(decompressor, 1), out);
}
SLOTPACK_JS_EXPORT(sp_decompress_view)
int sp_decompress_view(slotpack_frame_decompressor* decompressor, const void* input,
                       std::size_t input_size, int end, const std::uint8_t** view, double* out) {
    std::size_t shown = 0;
    const int error =
        put(slotpack_frame_decompress_view(decompressor, input, input_size, end, view, &shown), out);
    out[1] = static_cast<double>(shown);
    return error;
}
SLOTPACK_JS_EXPORT(sp_decompress_release)
int sp_decompress_release(slotpack_frame_decompressor* decompressor, std::size_t size,
                          double* out) {
    return put(slotpack_frame_decompress_release(decompressor, size), out);
}

// Random access through the host's read function.
SLOTPACK_JS_EXPORT(sp_index_create)
slotpack_frame_index* sp_index_create() { return slotpack_frame_index_create(); }
SLOTPACK_JS_EXPORT(sp_index_free)
void sp_index_free(slotpack_frame_index* index) { slotpack_frame_index_free(index); }
SLOTPACK_JS_EXPORT(sp_index_read)
int sp_index_read(slotpack_frame_index* index, std::uint32_t file, double file_size, double* out) {
    return put(slotpack_frame_index_read_advised(index, read_at, advise_at, context_of(file),
                                                 static_cast<std::uint64_t>(file_size)),
               out);
}
// The listing: frames, blocks, compressed, original, block size, then the four flags.
SLOTPACK_JS_EXPORT(sp_index_summary)
void sp_index_summary(const slotpack_frame_index* index, double* out) {
    slotpack_frame_summary s = SLOTPACK_FRAME_SUMMARY_INIT;
    slotpack_frame_index_summary(index, &s);
    const double values[] = {static_cast<double>(s.frames), static_cast<double>(s.blocks),
                             static_cast<double>(s.compressed), static_cast<double>(s.original),
                             static_cast<double>(s.block_size), static_cast<double>(s.content_checksum),
                             static_cast<double>(s.block_checksums), static_cast<double>(s.content_size),
                             static_cast<double>(s.indexed)};
    std::memcpy(out, values, sizeof values);
}
SLOTPACK_JS_EXPORT(sp_index_span)
int sp_index_span(const slotpack_frame_index* index, double offset, double length, double* out) {
    std::uint64_t file_offset = 0;
    const int error = put(slotpack_frame_index_span(index, static_cast<std::uint64_t>(offset),
                                                    static_cast<std::uint64_t>(length),
                                                    &file_offset),
                          out);
    out[1] = static_cast<double>(file_offset);
    return error;
}
SLOTPACK_JS_EXPORT(sp_index_range)
int sp_index_range(const slotpack_frame_index* index, std::uint32_t file, double offset,
                   double length, void* destination, std::size_t capacity, double* out) {
    return put(slotpack_frame_decompress_range(index, read_at, context_of(file),
                                               static_cast<std::uint64_t>(offset),
                                               static_cast<std::uint64_t>(length), destination,
                                               capacity),
               out);
}
