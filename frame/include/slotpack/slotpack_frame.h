/* slotpack frames for C and other languages: the entry points of <slotpack/frame.h>.
 *
 * The functions behave exactly as their C++ counterparts without the prefix; see frame.h for
 * the full contracts. In short: errors are values (the SLOTPACK_FRAME_ERROR_ codes), nothing
 * is thrown or aborted on a failed allocation (SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY), objects are
 * opaque handles made by a _create function and released by the matching _free function, and one
 * object is used by one thread at a time. The same data and options give the same frame bytes
 * whatever the number of threads and however the input is cut into calls. */
#ifndef SLOTPACK_SLOTPACK_FRAME_H
#define SLOTPACK_SLOTPACK_FRAME_H

#include <slotpack/frame_api.h>
#include <slotpack/version.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLOTPACK_FRAME_MIN_BLOCK_SIZE 0x10000u
#define SLOTPACK_FRAME_MAX_BLOCK_SIZE 0x4000000u
#define SLOTPACK_FRAME_DEFAULT_BLOCK_SIZE 0x100000u
/* The block size rule (frame.h's frame_block_size_ok): 1 when a frame can have blocks of `size`
 * bytes, else 0; and the rule in words. */
SLOTPACK_FRAME_API int slotpack_frame_block_size_ok(uint64_t size);
#define SLOTPACK_FRAME_BLOCK_SIZE_RULE "a power of 2 from 64 KiB to 64 MiB"

/* Error codes; slotpack_frame_error_message gives their texts. */
#define SLOTPACK_FRAME_ERROR_NONE 0
#define SLOTPACK_FRAME_ERROR_NOT_A_FRAME 1
#define SLOTPACK_FRAME_ERROR_TRUNCATED 2
#define SLOTPACK_FRAME_ERROR_UNSUPPORTED_VERSION 3
#define SLOTPACK_FRAME_ERROR_CORRUPT_HEADER 4
#define SLOTPACK_FRAME_ERROR_HEADER_CHECKSUM 5
#define SLOTPACK_FRAME_ERROR_CORRUPT_BLOCK 6
#define SLOTPACK_FRAME_ERROR_BLOCK_CHECKSUM 7
#define SLOTPACK_FRAME_ERROR_CONTENT_SIZE 8
#define SLOTPACK_FRAME_ERROR_CONTENT_CHECKSUM 9
#define SLOTPACK_FRAME_ERROR_DESTINATION_TOO_SMALL 10
#define SLOTPACK_FRAME_ERROR_DATA_AFTER_FRAMES 11
#define SLOTPACK_FRAME_ERROR_BAD_ARGUMENT 12
#define SLOTPACK_FRAME_ERROR_OUT_OF_MEMORY 13
#define SLOTPACK_FRAME_ERROR_CORRUPT_INDEX 14
#define SLOTPACK_FRAME_ERROR_NO_INDEX 15
#define SLOTPACK_FRAME_ERROR_RANGE_PAST_END 16
#define SLOTPACK_FRAME_ERROR_SIZE_UNKNOWN 17
#define SLOTPACK_FRAME_ERROR_READ_FAILED 18

/* The outcome of a call that is not streaming: `size` is what the call returns, `error` one of
 * the codes, `detail` the block number or version that the message names (else 0). */
typedef struct slotpack_frame_result {
    uint64_t size;
    int error;
    uint64_t detail;
} slotpack_frame_result;

/* Writes the text of an error, as the slotpack tool prints it, to `buffer` (at most `capacity`
 * bytes, a terminating zero included, cut short if needed) and returns the text's full length;
 * `detail` 0 leaves the number out. */
SLOTPACK_FRAME_API size_t slotpack_frame_error_message(int error, uint64_t detail, char* buffer,
                                                       size_t capacity);

/* How a frame is written; flags are 0 or 1. The struct may grow at its end in later versions:
 * `size` comes first and says how much of it the caller knows (sizeof as the caller's header
 * has it). slotpack_frame_options_init sets `size` and the defaults: 1 MiB blocks, content
 * checksum on, block checksums off, seek index off, size unknown, 1 thread (0 means one per CPU
 * that this process may run on), level 1, fast decode off. The level is 1 (fastest) to 9
 * (smallest), fast decode favours decoding speed over size (slotpack_compress_block_level);
 * neither is recorded in the frame. The library takes the fields that `size` covers and the
 * defaults for any it knows beyond them; bytes past the fields that it knows must be 0, or the
 * call is BAD_ARGUMENT (an option that this library cannot honour). */
typedef struct slotpack_frame_options {
    size_t size;
    uint32_t block_size;
    int content_checksum;
    int block_checksums;
    int seek_index;
    int content_size_known;
    uint64_t content_size;
    unsigned threads;
    int level;
    int fast_decode;
} slotpack_frame_options;

/* Sets the defaults in the first options->size bytes of `options` (the fields after `size`). */
SLOTPACK_FRAME_API void slotpack_frame_options_defaults(slotpack_frame_options* options);

/* Sets `size` for this header's struct, then the defaults. */
static inline void slotpack_frame_options_init(slotpack_frame_options* options) {
    options->size = sizeof *options;
    slotpack_frame_options_defaults(options);
}

/* How a stream is decoded (frame.h's decompress_options), a struct that carries its size as
 * slotpack_frame_options does: threads as there; single_frame 1 stops after the first frame and
 * its seek index, done there, taking nothing after it. */
typedef struct slotpack_frame_decompress_options {
    size_t size;
    unsigned threads;
    int single_frame;
} slotpack_frame_decompress_options;

/* Sets `size` for this header's struct and the defaults: 1 thread, all frames. */
static inline void slotpack_frame_decompress_options_init(
    slotpack_frame_decompress_options* options) {
    options->size = sizeof *options;
    options->threads = 1;
    options->single_frame = 0;
}

/* One-shot. */
SLOTPACK_FRAME_API uint64_t slotpack_frame_bound(uint64_t size,
                                                 const slotpack_frame_options* options);
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_compress(const void* source, size_t size, void* destination, size_t capacity,
                        const slotpack_frame_options* options);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_decompress(const void* source, size_t size,
                                                                   void* destination,
                                                                   size_t capacity,
                                                                   unsigned threads);
/* slotpack_frame_decompress with options; with single_frame, `*consumed` (when not null)
 * receives where the first frame ended. */
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_decompress_with(
    const void* source, size_t size, void* destination, size_t capacity,
    const slotpack_frame_decompress_options* options, size_t* consumed);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_content_size(const void* source,
                                                                     size_t size);

/* What the first frame's header states (read_frame_header in frame.h); flags are 0 or 1. */
typedef struct slotpack_frame_header_info {
    uint32_t block_size;
    int content_size_known;
    uint64_t content_size;
    int content_checksum;
    int block_checksums;
    int seek_index;
    uint32_t header_size;
} slotpack_frame_header_info;

SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_read_header(const void* source, size_t size, slotpack_frame_header_info* info);

/* The outcome of one streaming call; `done` and `hint` as in frame.h's stream_result. */
typedef struct slotpack_frame_stream_result {
    size_t consumed;
    size_t produced;
    int error;
    uint64_t detail;
    int done;
    size_t hint;
} slotpack_frame_stream_result;

/* Streaming compression: create (null when out of memory), start a frame, compress until done,
 * start again for another frame, free. */
typedef struct slotpack_frame_compressor slotpack_frame_compressor;
SLOTPACK_FRAME_API slotpack_frame_compressor* slotpack_frame_compressor_create(void);
SLOTPACK_FRAME_API void slotpack_frame_compressor_free(slotpack_frame_compressor* compressor);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_compressor_start(
    slotpack_frame_compressor* compressor, const slotpack_frame_options* options);
SLOTPACK_FRAME_API slotpack_frame_stream_result
slotpack_frame_compress_stream(slotpack_frame_compressor* compressor, const void* input,
                               size_t input_size, void* output, size_t output_capacity, int end);

/* Makes all input taken so far decodable from the output by ending the block in progress
 * early; takes no input; call until done. See frame_compressor::flush. */
SLOTPACK_FRAME_API slotpack_frame_stream_result slotpack_frame_compress_flush(
    slotpack_frame_compressor* compressor, void* output, size_t output_capacity);

/* Takes input as slotpack_frame_compress_stream does, but sets `*view` and `*view_size` to the
 * frame bytes that are ready and next in order, where they lie in the compressor's own buffers,
 * instead of copying them out (`produced` is the size too; empty when none are ready or on an
 * error). The view is valid until the next compress, view, flush or start call on the object.
 * Release what was used with slotpack_frame_compress_release: bytes not released are shown
 * again by the next view call, or copied out first by the next compress or flush call. */
SLOTPACK_FRAME_API slotpack_frame_stream_result
slotpack_frame_compress_view(slotpack_frame_compressor* compressor, const void* input,
                             size_t input_size, int end, const uint8_t** view, size_t* view_size);

/* Says that the first `size` bytes of the last view are used. BAD_ARGUMENT when `size` is more
 * than is shown and unreleased, leaving the frame as it was. */
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_compress_release(slotpack_frame_compressor* compressor, size_t size);

/* Streaming decompression: create (null when out of memory), start a stream, decompress until
 * done with `end`, free. */
typedef struct slotpack_frame_decompressor slotpack_frame_decompressor;
SLOTPACK_FRAME_API slotpack_frame_decompressor* slotpack_frame_decompressor_create(void);
SLOTPACK_FRAME_API void slotpack_frame_decompressor_free(slotpack_frame_decompressor* decompressor);
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_decompressor_start(slotpack_frame_decompressor* decompressor, unsigned threads);
/* start with options; BAD_ARGUMENT for options this library cannot read (see
 * slotpack_frame_options). */
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_decompressor_start_with(
    slotpack_frame_decompressor* decompressor, const slotpack_frame_decompress_options* options);
SLOTPACK_FRAME_API slotpack_frame_stream_result
slotpack_frame_decompress_stream(slotpack_frame_decompressor* decompressor, const void* input,
                                 size_t input_size, void* output, size_t output_capacity, int end);

/* Takes input as slotpack_frame_decompress_stream does, but sets `*view` and `*view_size` to the
 * content decoded and next in order, where it lies in the decompressor's own buffers, instead
 * of copying it out (`produced` is the size too; empty when none is ready or on an error). The
 * view is valid until the next decompress, view or start call on the object. Release what was
 * used with slotpack_frame_decompress_release: bytes not released are shown again by the next
 * view call, or copied out first by the next decompress call. */
SLOTPACK_FRAME_API slotpack_frame_stream_result
slotpack_frame_decompress_view(slotpack_frame_decompressor* decompressor, const void* input,
                               size_t input_size, int end, const uint8_t** view, size_t* view_size);

/* Says that the first `size` bytes of the last view are used. BAD_ARGUMENT when `size` is more
 * than is shown and unreleased, leaving the stream as it was. */
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_decompress_release(slotpack_frame_decompressor* decompressor, size_t size);

/* A pread-like function of the caller's: up to `size` bytes at `offset` into `buffer`; returns
 * the count (fewer only at the end of the file) or -1 on failure. */
typedef int64_t (*slotpack_frame_read_function)(void* context, uint64_t offset, void* buffer,
                                                size_t size);

/* What a listing shows of a file of frames; flags are 0 or 1. The caller sets `size` to sizeof
 * as its header has it (SLOTPACK_FRAME_SUMMARY_INIT does); the library fills in the fields that
 * it covers, so that the struct may grow at its end. A `size` below this first version's is
 * BAD_ARGUMENT (slotpack_frame_index_summary then writes nothing). */
typedef struct slotpack_frame_summary {
    size_t size;
    uint64_t frames;
    uint64_t blocks;
    uint64_t compressed;
    uint64_t original;
    uint32_t block_size;
    int content_checksum;
    int block_checksums;
    int content_size;
    int indexed;
} slotpack_frame_summary;

#define SLOTPACK_FRAME_SUMMARY_INIT {sizeof(slotpack_frame_summary), 0, 0, 0, 0, 0, 0, 0, 0, 0}

SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_list(slotpack_frame_read_function read,
                                                             void* context,
                                                             slotpack_frame_summary* summary);

/* Random access: create (null when out of memory), read from a buffer or through a read
 * function, summary, decompress ranges, free. */
typedef struct slotpack_frame_index slotpack_frame_index;
SLOTPACK_FRAME_API slotpack_frame_index* slotpack_frame_index_create(void);
SLOTPACK_FRAME_API void slotpack_frame_index_free(slotpack_frame_index* index);
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_index_read_buffer(slotpack_frame_index* index, const void* file, size_t size);
SLOTPACK_FRAME_API slotpack_frame_result
slotpack_frame_index_read(slotpack_frame_index* index, slotpack_frame_read_function read,
                          void* context, uint64_t file_size);
/* Advice of reads to come (frame.h's frame_advise_function), and the index read with it. */
typedef void (*slotpack_frame_advise_function)(void* context, uint64_t offset, size_t size);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_index_read_advised(
    slotpack_frame_index* index, slotpack_frame_read_function read,
    slotpack_frame_advise_function advise, void* context, uint64_t file_size);
SLOTPACK_FRAME_API void slotpack_frame_index_summary(const slotpack_frame_index* index,
                                                     slotpack_frame_summary* summary);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_decompress_range_buffer(
    const slotpack_frame_index* index, const void* file, size_t size, uint64_t offset,
    uint64_t length, void* destination, size_t capacity);
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_decompress_range(
    const slotpack_frame_index* index, slotpack_frame_read_function read, void* context,
    uint64_t offset, uint64_t length, void* destination, size_t capacity);
/* Where the bytes that slotpack_frame_decompress_range reads for a range lie: from `*file_offset`,
 * `size` bytes (frame.h's frame_index::file_span). */
SLOTPACK_FRAME_API slotpack_frame_result slotpack_frame_index_span(const slotpack_frame_index* index,
                                                                   uint64_t offset, uint64_t length,
                                                                   uint64_t* file_offset);

/* The version of the frame library that the program runs with (see slotpack_version). */
SLOTPACK_FRAME_API const char* slotpack_frame_version(void);
SLOTPACK_FRAME_API unsigned slotpack_frame_version_number(void);

#ifdef __cplusplus
}
#endif

#endif
