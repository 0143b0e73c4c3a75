// The C entry points, for C callers and bindings from other languages.
#include <slotpack/slotpack_frame.h>

#include <slotpack/frame.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "format.h"

namespace {

using namespace slotpack;

// The C header repeats the C++ numbers; each is tied to its original here.
static_assert(SLOTPACK_FRAME_MIN_BLOCK_SIZE == FRAME_MIN_BLOCK_SIZE);
static_assert(SLOTPACK_FRAME_MAX_BLOCK_SIZE == FRAME_MAX_BLOCK_SIZE);
static_assert(SLOTPACK_FRAME_DEFAULT_BLOCK_SIZE == FRAME_DEFAULT_BLOCK_SIZE);
// Compared as string views so that the characters are checked, not the addresses of two literals.
static_assert(std::string_view(SLOTPACK_FRAME_BLOCK_SIZE_RULE) == FRAME_BLOCK_SIZE_RULE);
// to_c casts a frame_error straight to int and slotpack_frame_error_message casts it back, with no
// table between them, so the numbers must agree. A new frame_error needs its own line in this
// list; a pair that is not listed is not checked.
#define SLOTPACK_TIE_ERROR(c, cpp) static_assert(c == static_cast<int>(frame_error::cpp))
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_NONE, none);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_NOT_A_FRAME, not_a_frame);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_TRUNCATED, truncated);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_UNSUPPORTED_VERSION, unsupported_version);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_CORRUPT_HEADER, corrupt_header);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_HEADER_CHECKSUM, header_checksum);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_CORRUPT_BLOCK, corrupt_block);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_BLOCK_CHECKSUM, block_checksum);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_CONTENT_SIZE, content_size);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_CONTENT_CHECKSUM, content_checksum);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_DESTINATION_TOO_SMALL, destination_too_small);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_DATA_AFTER_FRAMES, data_after_frames);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, bad_argument);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY, out_of_memory);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_CORRUPT_INDEX, corrupt_index);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_NO_INDEX, no_index);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_RANGE_PAST_END, range_past_end);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_SIZE_UNKNOWN, size_unknown);
SLOTPACK_TIE_ERROR(SLOTPACK_FRAME_ERROR_READ_FAILED, read_failed);
#undef SLOTPACK_TIE_ERROR
// The callbacks of C callers go to list_frames and frame_index as they are, without a wrapper,
// which needs the C and C++ function types to be one and the same.
static_assert(std::is_same_v<slotpack_frame_read_function, frame_read_function>);
static_assert(std::is_same_v<slotpack_frame_advise_function, frame_advise_function>);

// The first version of each struct: a caller's `size` may not be below it. The options' first
// version ends with `threads`; `level` and `fast_decode` came after.
constexpr std::size_t OPTIONS_FIRST = offsetof(slotpack_frame_options, threads) + sizeof(unsigned);
// The end of `indexed`, the last field that to_c fills in. This must stay where it is when fields
// are added after `indexed`, or callers built with the older header would be turned away.
constexpr std::size_t SUMMARY_FIRST = offsetof(slotpack_frame_summary, indexed) + sizeof(int);

// Whether the caller's struct of `size` bytes at `p` is one this library can read: at least the
// first version, and nothing but zeros past the fields that it knows of.
bool readable_struct(const void* p, std::size_t size, std::size_t first, std::size_t known) {
    // A struct this short lacks fields that from_c reads without a further check, so it is refused
    // before they are touched.
    if (size < first) return false;
    const auto* bytes = static_cast<const unsigned char*>(p);
    // Runs only when the caller's struct is longer than ours. With `known` 64 and `size` 72, bytes
    // 64 to 71 must be 0: a value there is a setting that this library does not know, and refusing
    // it is better than ignoring it silently.
    for (std::size_t i = known; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The options of `o`, or nothing when they cannot be read (see readable_struct).
std::optional<frame_options> from_c(const slotpack_frame_options* o) {
    frame_options options;
    // Null stands for the defaults, which is not the same as nullopt: the entry points answer
    // nullopt with a bad argument.
    if (o == nullptr) return options;
    // Must come before the reads below, as it establishes that the caller's struct reaches to the
    // end of `threads`.
    if (!readable_struct(o, o->size, OPTIONS_FIRST, sizeof *o)) return std::nullopt;
    options.block_size = o->block_size;
    // The flags are ints in C; whatever is not 0 counts as set.
    options.content_checksum = o->content_checksum != 0;
    options.block_checksums = o->block_checksums != 0;
    options.seek_index = o->seek_index != 0;
    options.content_size_known = o->content_size_known != 0;
    options.content_size = o->content_size;
    options.threads = o->threads;
    // Fields added later are read where the caller's struct has them, else keep the defaults.
    const auto has = [&](std::size_t end) { return o->size >= end; };
    // `has` takes the end of the field, not its start, so a size that stops inside `level` leaves
    // the default instead of reading past the caller's struct. A field added later needs the same
    // test with its own end.
    if (has(offsetof(slotpack_frame_options, level) + sizeof o->level)) options.level = o->level;
    if (has(offsetof(slotpack_frame_options, fast_decode) + sizeof o->fast_decode))
        options.fast_decode = o->fast_decode != 0;
    return options;
}

// Plays the part of OPTIONS_FIRST for the decompressor's options. Both fields read below belong to
// the first version, so neither needs a size test of its own; a field added after them would.
constexpr std::size_t DECOMPRESS_FIRST =
    offsetof(slotpack_frame_decompress_options, single_frame) + sizeof(int);

// Follows the rules of the overload above: null gives the defaults, and a struct that is too
// short, or that has something other than zeros past the known fields, gives nullopt.
std::optional<decompress_options> from_c(const slotpack_frame_decompress_options* o) {
    decompress_options options;
    if (o == nullptr) return options;
    if (!readable_struct(o, o->size, DECOMPRESS_FIRST, sizeof *o)) return std::nullopt;
    options.threads = o->threads;
    options.single_frame = o->single_frame != 0;
    return options;
}

// Filled in by position, so the order here must follow the fields of the C struct; the same holds
// for the stream result below and for the literal results in the null checks.
slotpack_frame_result to_c(const frame_result& r) {
    return {r.size, static_cast<int>(r.error), r.detail};
}

slotpack_frame_stream_result to_c(const stream_result& r) {
    return {r.consumed, r.produced, static_cast<int>(r.error), r.detail, r.done ? 1 : 0, r.hint};
}

// Fills in the fields of `out` that its size covers; false when it is below the first version.
bool to_c(const frame_summary& s, slotpack_frame_summary* out) {
    if (out->size < SUMMARY_FIRST) return false;
    // Built whole first, so that one copy cut to the caller's size serves short and long structs
    // alike.
    const slotpack_frame_summary full = {sizeof full,
                                         s.frames,
                                         s.blocks,
                                         s.compressed,
                                         s.original,
                                         s.block_size,
                                         s.content_checksum ? 1 : 0,
                                         s.block_checksums ? 1 : 0,
                                         s.content_size ? 1 : 0,
                                         s.indexed ? 1 : 0};
    const std::size_t size = out->size;
    // Relies on `size` being the first field: the copy starts just after it in both structs, so
    // the caller's `size` stays and the struct can be used again. If `full` takes 64 bytes and
    // `size` 8, a caller's struct of 72 bytes gets 56 bytes copied and its last 8 are left alone.
    // The check against SUMMARY_FIRST keeps the subtraction from wrapping.
    std::memcpy(reinterpret_cast<unsigned char*>(out) + sizeof out->size,
                reinterpret_cast<const unsigned char*>(&full) + sizeof full.size,
                std::min(size, sizeof full) - sizeof full.size);
    return true;
}

slotpack_frame_result bad_argument() { return {0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0}; }

}  // namespace

// The handles are these structs, each holding the C++ object by value, so one allocation makes
// both and one delete ends both. They are defined outside the unnamed namespace because they must
// be the very types that the C header declares.
struct slotpack_frame_compressor {
    frame_compressor object;
};
struct slotpack_frame_decompressor {
    frame_decompressor object;
};
struct slotpack_frame_index {
    frame_index object;
};

extern "C" {

int slotpack_frame_block_size_ok(uint64_t size) { return frame_block_size_ok(size) ? 1 : 0; }

// Takes the `error` and `detail` of a result just as to_c passed them on.
size_t slotpack_frame_error_message(int error, uint64_t detail, char* buffer, size_t capacity) {
    return frame_error_message(static_cast<frame_error>(error), detail, buffer, capacity);
}

// The caller must set `options->size` before the call, since it says how many bytes may be
// written. It is left as it was.
void slotpack_frame_options_defaults(slotpack_frame_options* options) {
    // Read from a fresh C++ struct, so a default changed there reaches C callers too. A new option
    // needs a line below, or its field in `full` is left without a value.
    const frame_options defaults;
    slotpack_frame_options full;
    full.size = options->size;
    full.block_size = defaults.block_size;
    full.content_checksum = defaults.content_checksum ? 1 : 0;
    full.block_checksums = defaults.block_checksums ? 1 : 0;
    full.seek_index = defaults.seek_index ? 1 : 0;
    full.content_size_known = defaults.content_size_known ? 1 : 0;
    full.content_size = defaults.content_size;
    full.threads = defaults.threads;
    full.level = defaults.level;
    full.fast_decode = defaults.fast_decode ? 1 : 0;
    // The caller's struct may be longer (a newer header: its fields are 0, their defaults) or
    // shorter (an older one) than this library's.
    const std::size_t size = options->size;
    // No field but `size` itself would fit, and below that length the subtraction in the memcpy
    // would wrap to a huge count.
    if (size <= sizeof full.size) return;
    // The zeros let readable_struct accept the longer struct when it comes back as options.
    if (size > sizeof full)
        std::memset(reinterpret_cast<unsigned char*>(options) + sizeof full, 0, size - sizeof full);
    std::memcpy(reinterpret_cast<unsigned char*>(options) + sizeof full.size,
                reinterpret_cast<const unsigned char*>(&full) + sizeof full.size,
                std::min(size, sizeof full) - sizeof full.size);
}

// There is no error field to report through, so options that cannot be read give 0.
uint64_t slotpack_frame_bound(uint64_t size, const slotpack_frame_options* options) {
    const auto read = from_c(options);
    return read ? frame_bound(size, *read) : 0;
}

// compress_frame sets the content size from `size` itself, so `content_size_known` and
// `content_size` in the options have no effect here. It also builds a compressor and its worker
// pool for each call; for many small frames a compressor kept and started again avoids that, as
// long as the thread count stays the same.
slotpack_frame_result slotpack_frame_compress(const void* source, size_t size, void* destination,
                                              size_t capacity,
                                              const slotpack_frame_options* options) {
    const auto read = from_c(options);
    if (!read) return bad_argument();
    return to_c(compress_frame(source, size, destination, capacity, *read));
}

slotpack_frame_result slotpack_frame_decompress(const void* source, size_t size, void* destination,
                                                size_t capacity, unsigned threads) {
    return to_c(decompress_frame(source, size, destination, capacity, threads));
}

// When the options cannot be read, the call returns before `consumed` is written.
slotpack_frame_result slotpack_frame_decompress_with(const void* source, size_t size,
                                                     void* destination, size_t capacity,
                                                     const slotpack_frame_decompress_options* options,
                                                     size_t* consumed) {
    const auto read = from_c(options);
    if (!read) return bad_argument();
    return to_c(decompress_frame(source, size, destination, capacity, *read, consumed));
}

slotpack_frame_result slotpack_frame_content_size(const void* source, size_t size) {
    return to_c(frame_content_size(source, size));
}

slotpack_frame_result slotpack_frame_read_header(const void* source, size_t size,
                                                 slotpack_frame_header_info* info) {
    // Read into a local first, so the caller's `info` is left untouched when the header is
    // refused.
    frame_header_info h;
    const frame_result r = read_frame_header(source, size, h);
    if (r.ok()) {
        *info = slotpack_frame_header_info{h.block_size,       h.content_size_known ? 1 : 0,
                                           h.content_size,     h.content_checksum ? 1 : 0,
                                           h.block_checksums ? 1 : 0, h.seek_index ? 1 : 0,
                                           h.header_size};
    }
    return to_c(r);
}

// Null when memory runs out: a plain new would throw std::bad_alloc into C code. The object has no
// state until it is started, and streaming calls before that give a bad argument.
slotpack_frame_compressor* slotpack_frame_compressor_create(void) {
    return new (std::nothrow) slotpack_frame_compressor;
}

void slotpack_frame_compressor_free(slotpack_frame_compressor* compressor) { delete compressor; }

// Options that cannot be read here leave the object as it was. Options that can be read but that
// the compressor refuses, such as more than 4096 threads, put a started object into an error that
// lasts until a start succeeds.
slotpack_frame_result slotpack_frame_compressor_start(slotpack_frame_compressor* compressor,
                                                      const slotpack_frame_options* options) {
    const auto read = from_c(options);
    if (compressor == nullptr || !read) return bad_argument();
    return to_c(compressor->object.start(*read));
}

// Once `end` is set, each later call must set it again and pass exactly the input not yet taken:
// after a call with 100 bytes that consumed 60, the next must bring the other 40. Anything else is
// a bad argument, and an error stays until the next start.
slotpack_frame_stream_result slotpack_frame_compress_stream(slotpack_frame_compressor* compressor,
                                                            const void* input, size_t input_size,
                                                            void* output, size_t output_capacity,
                                                            int end) {
    if (compressor == nullptr) return {0, 0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0, 0, 0};
    return to_c(compressor->object.compress(input, input_size, output, output_capacity, end != 0));
}

// Ends the block in progress early. With too little output room the result is not done, and the
// call is to be repeated until it is. After `end` has been given it is a bad argument.
slotpack_frame_stream_result slotpack_frame_compress_flush(slotpack_frame_compressor* compressor,
                                                           void* output, size_t output_capacity) {
    if (compressor == nullptr) return {0, 0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0, 0, 0};
    return to_c(compressor->object.flush(output, output_capacity));
}

// The view points into the compressor's own buffers, so nothing is copied out and the caller does
// not free it. Bytes that are not released are given again by the next call.
slotpack_frame_stream_result slotpack_frame_compress_view(slotpack_frame_compressor* compressor,
                                                          const void* input, size_t input_size,
                                                          int end, const uint8_t** view,
                                                          size_t* view_size) {
    if (compressor == nullptr || view == nullptr || view_size == nullptr)
        return {0, 0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0, 0, 0};
    std::span<const std::uint8_t> shown;
    // After an error `shown` is empty, so the caller gets null and 0 rather than the pointer of an
    // earlier view.
    const stream_result r = compressor->object.compress_view(input, input_size, end != 0, shown);
    *view = shown.data();
    *view_size = shown.size();
    return to_c(r);
}

// Counts against the latest view: of 500 bytes shown, 200 can be released and then 300 more, but
// not 301. It must come before the next streaming call, which forgets what was shown. A size too
// large is refused without harming the frame.
slotpack_frame_result slotpack_frame_compress_release(slotpack_frame_compressor* compressor,
                                                      size_t size) {
    if (compressor == nullptr) return bad_argument();
    return to_c(compressor->object.release(size));
}

// Null when the allocation fails, as for the compressor.
slotpack_frame_decompressor* slotpack_frame_decompressor_create(void) {
    return new (std::nothrow) slotpack_frame_decompressor;
}

void slotpack_frame_decompressor_free(slotpack_frame_decompressor* decompressor) {
    delete decompressor;
}

slotpack_frame_result slotpack_frame_decompressor_start(slotpack_frame_decompressor* decompressor,
                                                        unsigned threads) {
    if (decompressor == nullptr) return bad_argument();
    return to_c(decompressor->object.start(threads));
}

// Null options mean the defaults here, while a null decompressor is refused.
slotpack_frame_result slotpack_frame_decompressor_start_with(
    slotpack_frame_decompressor* decompressor, const slotpack_frame_decompress_options* options) {
    const auto read = from_c(options);
    if (decompressor == nullptr || !read) return bad_argument();
    return to_c(decompressor->object.start(*read));
}

slotpack_frame_stream_result slotpack_frame_decompress_stream(
    slotpack_frame_decompressor* decompressor, const void* input, size_t input_size, void* output,
    size_t output_capacity, int end) {
    if (decompressor == nullptr) return {0, 0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0, 0, 0};
    return to_c(
        decompressor->object.decompress(input, input_size, output, output_capacity, end != 0));
}

slotpack_frame_stream_result slotpack_frame_decompress_view(
    slotpack_frame_decompressor* decompressor, const void* input, size_t input_size, int end,
    const uint8_t** view, size_t* view_size) {
    if (decompressor == nullptr || view == nullptr || view_size == nullptr)
        return {0, 0, SLOTPACK_FRAME_ERROR_BAD_ARGUMENT, 0, 0, 0};
    // Starts out empty, so the caller's two outputs get defined values whatever the result.
    std::span<const std::uint8_t> shown;
    const stream_result r =
        decompressor->object.decompress_view(input, input_size, end != 0, shown);
    *view = shown.data();
    *view_size = shown.size();
    return to_c(r);
}

// Only the handle is checked here; the object itself judges `size`.
slotpack_frame_result slotpack_frame_decompress_release(slotpack_frame_decompressor* decompressor,
                                                        size_t size) {
    if (decompressor == nullptr) return bad_argument();
    return to_c(decompressor->object.release(size));
}

slotpack_frame_result slotpack_frame_list(slotpack_frame_read_function read, void* context,
                                          slotpack_frame_summary* summary) {
    // The size is checked before any reading, so a summary that could not be filled in costs no
    // call of `read`. It is also why the result of to_c can be ignored below.
    if (read == nullptr || summary == nullptr || summary->size < SUMMARY_FIRST)
        return bad_argument();
    frame_summary s;
    const frame_result r = list_frames(read, context, s);
    // Done before the result is looked at: after an error the summary holds what list_frames had
    // put into `s` by then.
    to_c(s, summary);
    return to_c(r);
}

slotpack_frame_index* slotpack_frame_index_create(void) {
    return new (std::nothrow) slotpack_frame_index;
}

void slotpack_frame_index_free(slotpack_frame_index* index) { delete index; }

slotpack_frame_result slotpack_frame_index_read_buffer(slotpack_frame_index* index,
                                                       const void* file, size_t size) {
    if (index == nullptr) return bad_argument();
    return to_c(index->object.read(file, size));
}

slotpack_frame_result slotpack_frame_index_read(slotpack_frame_index* index,
                                                slotpack_frame_read_function read, void* context,
                                                uint64_t file_size) {
    if (index == nullptr || read == nullptr) return bad_argument();
    return to_c(index->object.read(read, context, file_size));
}

// As slotpack_frame_index_read, with `advise` handed on beside `read`; both get the same
// `context`.
slotpack_frame_result slotpack_frame_index_read_advised(slotpack_frame_index* index,
                                                        slotpack_frame_read_function read,
                                                        slotpack_frame_advise_function advise,
                                                        void* context, uint64_t file_size) {
    if (index == nullptr || read == nullptr) return bad_argument();
    return to_c(index->object.read(read, advise, context, file_size));
}

// Has no way to report an error: a null index gives the summary of an empty frame_summary, and a
// summary whose size is below the first version is left as it was.
void slotpack_frame_index_summary(const slotpack_frame_index* index,
                                  slotpack_frame_summary* summary) {
    if (summary != nullptr) to_c(index == nullptr ? frame_summary{} : index->object.summary(), summary);
}

slotpack_frame_result slotpack_frame_decompress_range_buffer(const slotpack_frame_index* index,
                                                             const void* file, size_t size,
                                                             uint64_t offset, uint64_t length,
                                                             void* destination, size_t capacity) {
    if (index == nullptr) return bad_argument();
    return to_c(index->object.decompress_range(file, size, offset, length, destination, capacity));
}

slotpack_frame_result slotpack_frame_decompress_range(const slotpack_frame_index* index,
                                                      slotpack_frame_read_function read,
                                                      void* context, uint64_t offset,
                                                      uint64_t length, void* destination,
                                                      size_t capacity) {
    if (index == nullptr || read == nullptr) return bad_argument();
    return to_c(
        index->object.decompress_range(read, context, offset, length, destination, capacity));
}

slotpack_frame_result slotpack_frame_index_span(const slotpack_frame_index* index, uint64_t offset,
                                                uint64_t length, uint64_t* file_offset) {
    // file_span writes the offset through a reference, so a null pointer has to be turned away
    // before it is dereferenced.
    if (index == nullptr || file_offset == nullptr) return bad_argument();
    return to_c(index->object.file_span(offset, length, *file_offset));
}
}
