// slotpack frames: data of any length as a sequence of slotpack blocks with a header, checksums
// and an optional seek index, the format that the `slotpack` tool reads and writes
// (docs/frame-format.md describes it byte by byte).
//
// Three ways in:
// - one-shot: compress_frame and decompress_frame over whole buffers;
// - streaming: frame_compressor and frame_decompressor take input and give output in pieces of
//   any size, down to one byte, in the caller's buffers;
// - random access: frame_index reads the seek index at the end of a file and decodes any byte
//   range of the original by reading only the blocks that cover it.
//
// Errors are values: every entry point returns the error code with the result, and nothing
// throws (a failed allocation is frame_error::out_of_memory). Objects allocate their buffers and
// may start worker threads; they keep no state outside themselves. One object is used by one
// thread at a time; separate objects may be used at the same time.
//
// The same data and options always give the same frame bytes, whatever the number of threads
// and however the input is cut into calls.
#pragma once

#include <slotpack/frame_api.h>
#include <slotpack/version.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace slotpack {

// Block sizes of a frame: a power of 2 from 64 KiB to 64 MiB.
inline constexpr std::uint32_t FRAME_MIN_BLOCK_SIZE = std::uint32_t{64} << 10;
inline constexpr std::uint32_t FRAME_MAX_BLOCK_SIZE = std::uint32_t{64} << 20;
inline constexpr std::uint32_t FRAME_DEFAULT_BLOCK_SIZE = std::uint32_t{1} << 20;

// Whether a frame can have blocks of `size` bytes, the one check of the rule for every caller
// (the options, the tool's -B, Python's block_size), and the rule in words for their messages.
constexpr bool frame_block_size_ok(std::uint64_t size) noexcept {
    return size >= FRAME_MIN_BLOCK_SIZE && size <= FRAME_MAX_BLOCK_SIZE && (size & (size - 1)) == 0;
}
inline constexpr char FRAME_BLOCK_SIZE_RULE[] = "a power of 2 from 64 KiB to 64 MiB";

// What went wrong. The comment gives the text of frame_error_message; N is the result's detail.
enum class frame_error : int {
    none = 0,
    not_a_frame = 1,             // "not a slotpack frame"
    truncated = 2,               // "truncated frame"
    unsupported_version = 3,     // "unsupported frame version N"
    corrupt_header = 4,          // "corrupt frame header"
    header_checksum = 5,         // "frame header checksum mismatch"
    corrupt_block = 6,           // "block N is corrupt" (N counts from 1 in each frame)
    block_checksum = 7,          // "block N is corrupt (block checksum mismatch)"
    content_size = 8,            // "content size mismatch"
    content_checksum = 9,        // "content checksum mismatch"
    destination_too_small = 10,  // "destination too small"
    data_after_frames = 11,      // "data after the last frame is not a slotpack frame"
    bad_argument = 12,           // "bad argument"
    out_of_memory = 13,          // "out of memory"
    corrupt_index = 14,          // "corrupt seek index"
    no_index = 15,               // "no seek index"
    range_past_end = 16,         // "range past the end of the content"
    size_unknown = 17,           // "content size not stated"
    read_failed = 18,            // "read error": the caller's read function failed
};

// The outcome of a call that is not streaming.
struct frame_result {
    std::uint64_t size = 0;  // what the call returns: bytes written, a bound or a content size
    frame_error error = frame_error::none;
    std::uint64_t detail = 0;  // the block number or the version that the message names, else 0
    bool ok() const noexcept { return error == frame_error::none; }
};

// Writes the text of an error, as the `slotpack` tool prints it, to `buffer` (at most `capacity`
// bytes, a terminating zero included, cut short if needed) and returns the text's full length.
// `detail` is the result's detail; 0 leaves the number out ("block is corrupt").
SLOTPACK_FRAME_API std::size_t frame_error_message(frame_error error, std::uint64_t detail,
                                                   char* buffer, std::size_t capacity) noexcept;

// The same text as a string (which may throw std::bad_alloc, as any string may).
inline std::string frame_error_message(frame_error error, std::uint64_t detail = 0) {
    char text[96];
    const std::size_t size = frame_error_message(error, detail, text, sizeof text);
    return std::string(text, size < sizeof text ? size : sizeof text - 1);
}

// How a frame is written.
struct frame_options {
    std::uint32_t block_size = FRAME_DEFAULT_BLOCK_SIZE;  // see FRAME_MIN_BLOCK_SIZE
    bool content_checksum = true;  // XXH64 of the whole content after the end mark
    bool block_checksums = false;  // XXH32 of each block's decoded bytes after the block
    bool seek_index = false;       // a skippable frame with one entry per block after the frame
    // The content size goes into the header when it is known in advance. The compressor then
    // checks it: other than exactly content_size bytes of input is frame_error::content_size.
    bool content_size_known = false;
    std::uint64_t content_size = 0;
    // Threads: 1 compresses or decodes on the caller's thread; 0 means one per CPU that this
    // process may run on. The caller's thread counts as one of them: N threads start at most
    // N - 1 workers, and the caller's thread compresses or decodes while it waits for them.
    unsigned threads = 1;
    // The blocks' compression level, 1 (the default, fastest) to 9 (smallest), and whether to
    // favour decoding speed over size (compress_block_level in <slotpack/block.h>). Neither is
    // recorded in the frame, which decodes the same way at any level; another level is
    // frame_error::bad_argument.
    int level = 1;
    bool fast_decode = false;
};

// ---------------------------------------------------------------------------------------------
// One-shot

// The largest frame that compress_frame can write for `size` bytes of content with `options`
// (the index included when asked for), or 0 when the options are not valid.
SLOTPACK_FRAME_API std::uint64_t frame_bound(std::uint64_t size,
                                             const frame_options& options) noexcept;

// Writes one frame holding the `size` bytes at `source` into `destination`, which has room for
// `capacity` bytes, and returns the frame's size. content_size_known is taken as true with
// `size` (the content size is always stated). Errors: bad_argument for invalid options,
// destination_too_small when the frame does not fit (frame_bound always fits), out_of_memory.
// Reads exactly `size` source bytes; bytes of the destination after the frame may have been
// overwritten.
SLOTPACK_FRAME_API frame_result compress_frame(const void* source, std::size_t size,
                                               void* destination, std::size_t capacity,
                                               const frame_options& options) noexcept;

// How a stream of frames is decoded.
struct decompress_options {
    unsigned threads = 1;  // as in frame_options
    // Stop after one frame: the skippable frames before it, the frame and its seek index. The
    // result is then done there, its `consumed` says where the frame ended, and no input after
    // it is taken (as zstd's decompressor stops at a frame's end); start() begins again.
    bool single_frame = false;
};

// Decodes every frame of the `size` bytes at `source` (concatenated frames give their
// concatenated contents; skippable frames are skipped, seek indexes checked against their frame)
// into `destination`, which has room for `capacity` bytes, verifying every check, and returns
// the decoded size. The first fault in the order of the input is the error; destination_too_small
// when the content does not fit. After an error the destination holds unspecified bytes within
// its capacity. `threads` as in frame_options.
SLOTPACK_FRAME_API frame_result decompress_frame(const void* source, std::size_t size,
                                                 void* destination, std::size_t capacity,
                                                 unsigned threads = 1) noexcept;

// The same with `options`; with single_frame, the bytes after the first frame (and its index)
// are left alone, and `consumed`, when not null, receives where that frame ended.
SLOTPACK_FRAME_API frame_result decompress_frame(const void* source, std::size_t size,
                                                 void* destination, std::size_t capacity,
                                                 const decompress_options& options,
                                                 std::size_t* consumed = nullptr) noexcept;

// The content size that the header of the first frame of the `size` bytes at `source` states
// (skippable frames before it are passed over). Errors: size_unknown when the header does not
// state it, and the header's own errors (not_a_frame, truncated, ...). Reads headers only.
SLOTPACK_FRAME_API frame_result frame_content_size(const void* source, std::size_t size) noexcept;

// What the header of a frame states, without decoding anything after it.
struct frame_header_info {
    std::uint32_t block_size = 0;
    bool content_size_known = false;
    std::uint64_t content_size = 0;  // when content_size_known
    bool content_checksum = false, block_checksums = false, seek_index = false;
    std::uint32_t header_size = 0;  // the frame's magic and header
};

// Reads the header of the first frame of the `size` bytes at `source` into `info`, passing
// over skippable frames before it, and returns the header's size. Errors: the header's own
// (not_a_frame, truncated, unsupported_version, corrupt_header, header_checksum). Reads the
// headers only; frame_content_size gives the same content size.
SLOTPACK_FRAME_API frame_result read_frame_header(const void* source, std::size_t size,
                                                  frame_header_info& info) noexcept;

// ---------------------------------------------------------------------------------------------
// Streaming

// The outcome of one streaming call.
struct stream_result {
    std::size_t consumed = 0;  // input bytes taken, from the start of the input given
    std::size_t produced = 0;  // output bytes written, from the start of the output given
    frame_error error = frame_error::none;
    std::uint64_t detail = 0;  // as in frame_result
    // Compressor: the frame is complete and all of it has been given out.
    // Decompressor: the input taken so far ends at the end of a frame (or a skippable frame) and
    // all its output has been given out, so the stream may end here.
    bool done = false;
    // Decompressor: how many more input bytes it would like next to make progress (the rest of
    // the header, block or check it is reading); 0 while it waits for room in the output.
    std::size_t hint = 0;
    bool ok() const noexcept { return error == frame_error::none; }
};

// Writes a frame from input given in pieces. Memory stays bounded (a few blocks per worker)
// whatever the length of the content. With more than one thread, workers that live as long as
// the object compress whole blocks in parallel; the frame bytes are those of one thread. On one
// thread, output room of frame_bound(block size) or more lets the blocks be written in place
// (they are otherwise compressed aside and copied out).
class SLOTPACK_FRAME_API frame_compressor {
public:
    frame_compressor() noexcept;
    ~frame_compressor();
    frame_compressor(frame_compressor&&) noexcept;
    frame_compressor& operator=(frame_compressor&&) noexcept;

    // Begins a new frame with `options`, dropping any frame in progress. Must be called before
    // the first compress. Errors: bad_argument for invalid options, out_of_memory.
    frame_result start(const frame_options& options) noexcept;

    // Takes up to `input_size` bytes of `input` and writes up to `output_capacity` bytes of the
    // frame to `output`. `end` says that no input follows the input of this call; once given,
    // it must be given again on every later call of this frame, with the input not yet taken
    // (other input, or `end` left out, is bad_argument).
    // Call again while the result is not done: the compressor takes all input it can hold and
    // writes all output it has ready; it may take no input while its output waits for room.
    // After an error the frame is lost and only start() may follow.
    stream_result compress(const void* input, std::size_t input_size, void* output,
                           std::size_t output_capacity, bool end) noexcept;

    // Makes all input taken so far decodable from the output: the block in progress ends
    // early, as a shorter block (the frame stays valid, and its seek index says so), and the
    // blocks are written out. Takes no input; call again while the result is not done (done:
    // all of it is out). Without flushes the frame bytes are exactly those of no flush; with
    // them they depend on where the flushes fall, never on the threads. bad_argument once
    // `end` has been given, and in a frame of compress_held.
    stream_result flush(void* output, std::size_t output_capacity) noexcept;

    // Compresses content that lies whole in one buffer which stays readable and unchanged until
    // the frame is done (a file mapped into memory, say): the blocks are read where they lie and
    // no input is copied, so the caller's thread is free to hand out blocks and gather them.
    // Every call of the frame gives the same `content` and `size`, and output as compress does;
    // `consumed` counts the content taken by the call. Call again while the result is not done.
    // The frame is the one that compress writes. Errors as compress; bad_argument when a frame
    // mixes this call with compress or the buffer changes.
    stream_result compress_held(const void* content, std::size_t size, void* output,
                                std::size_t output_capacity) noexcept;

    // Takes input as compress does, but instead of copying the frame into an output of the
    // caller's, sets `view` to the frame bytes that are ready and next in order, where they lie
    // in the compressor's own buffers (`produced` is its size; empty when none are ready or on an
    // error): the header, one block, or the trailer. The call takes what input it can hold while
    // a view is out. The view stays valid until the next call of compress, compress_view, flush
    // or start; release does not move it. The caller uses a part of it or all and then says how
    // much with release: bytes shown and not released are shown again by the next view call, or
    // copied out first by the next compress or flush call. The frame is the one that compress
    // writes; `end` and the errors as compress.
    stream_result compress_view(const void* input, std::size_t input_size, bool end,
                                std::span<const std::uint8_t>& view) noexcept;

    // compress_held with the frame shown as compress_view shows it: neither the content nor the
    // frame is copied. Held and view calls of one frame mix in any order.
    stream_result compress_view_held(const void* content, std::size_t size,
                                     std::span<const std::uint8_t>& view) noexcept;

    // Says that the first `size` bytes of the last view are used. Errors: bad_argument when
    // `size` is more than what is shown and unreleased, leaving the frame as it was.
    frame_result release(std::size_t size) noexcept;

private:
    stream_result call(const void* input, std::size_t input_size, void* output,
                       std::size_t output_capacity, bool end, bool viewing) noexcept;
    stream_result held_call(const void* content, std::size_t size, void* output,
                            std::size_t output_capacity, bool viewing) noexcept;
    stream_result shown(stream_result r, std::span<const std::uint8_t>& view) const noexcept;
    struct state;
    std::unique_ptr<state> state_;
};

// Decodes a stream of concatenated frames given in pieces, verifying every check, and gives the
// content in order. Skippable frames are skipped; a seek index is checked against the frame it
// follows. Memory stays bounded (a few blocks per worker) whatever the length of the stream.
// With more than one thread, workers that live as long as the object decode whole blocks in
// parallel. The output and the error are those of one thread: all content before the first
// fault is given out, then the fault is returned. On one thread, output room of a block size or
// more lets the blocks be decoded in place (they are otherwise decoded aside and copied out).
class SLOTPACK_FRAME_API frame_decompressor {
public:
    frame_decompressor() noexcept;
    ~frame_decompressor();
    frame_decompressor(frame_decompressor&&) noexcept;
    frame_decompressor& operator=(frame_decompressor&&) noexcept;

    // Begins a new stream, dropping any stream in progress; `threads` as in frame_options.
    // Must be called before the first decompress. Errors: out_of_memory.
    frame_result start(unsigned threads = 1) noexcept;
    frame_result start(const decompress_options& options) noexcept;

    // Takes up to `input_size` bytes of `input` and writes up to `output_capacity` bytes of
    // content to `output`. `end` says that no input follows the input of this call: once all
    // of it is taken and all content given out, a stream that stops inside a frame is
    // `truncated` and an empty stream is `not_a_frame`. Call again while the result is neither
    // an error nor, with `end`, done. After an error only start() may follow.
    stream_result decompress(const void* input, std::size_t input_size, void* output,
                             std::size_t output_capacity, bool end) noexcept;

    // Takes input as decompress does, but instead of copying content into an output of the
    // caller's, sets `view` to the content that is decoded and next in order, where it lies in
    // the decompressor's own buffers (`produced` is its size; it is empty when none is ready or
    // on an error). The view stays valid until the next call of decompress, decompress_view or
    // start; release does not move it. The caller uses a part of it or all and then says how
    // much with release: bytes shown and not released are shown again by the next view call, or
    // copied out first by the next decompress call, so the two ways of reading may follow one
    // another in any order. A fault comes, as with decompress, once all content before it has
    // been shown and released; done likewise. Memory stays as bounded as with decompress.
    stream_result decompress_view(const void* input, std::size_t input_size, bool end,
                                  std::span<const std::uint8_t>& view) noexcept;

    // Says that the first `size` bytes of the last view are used: the view's rest is what stays
    // unreleased. Errors: bad_argument when `size` is more than what is shown and unreleased
    // (after a decompress call nothing is), leaving the stream as it was.
    frame_result release(std::size_t size) noexcept;

    // Like decompress_view, for a stream that lies whole in one buffer which stays readable and
    // unchanged until the stream is done (a file mapped into memory, say): the blocks are decoded
    // where they lie and no input is copied. Every call gives the same `stream` and `size` (the
    // end of the buffer is the end of the stream); `consumed` counts the bytes taken by the
    // call. Errors as decompress_view; bad_argument when a call of the stream gives other input
    // than the rest of the buffer (a copy of it, or input before the first held call).
    stream_result decompress_view_held(const void* stream, std::size_t size,
                                       std::span<const std::uint8_t>& view) noexcept;

private:
    stream_result call(const void* input, std::size_t input_size, void* output,
                       std::size_t output_capacity, bool end, bool viewing) noexcept;
    // The one-shot decoder runs the same machine, decoding straight into its destination.
    friend frame_result decompress_frame(const void*, std::size_t, void*, std::size_t,
                                         const decompress_options&, std::size_t*) noexcept;
    struct state;
    std::unique_ptr<state> state_;
};

// ---------------------------------------------------------------------------------------------
// Random access and listing

// A pread-like function of the caller's: reads up to `size` bytes at `offset` of the file into
// `buffer` and returns how many it read (fewer only at the end of the file), or -1 on failure.
// The library calls it from the thread that called it, never after the call returns.
using frame_read_function = std::int64_t (*)(void* context, std::uint64_t offset, void* buffer,
                                             std::size_t size);

// Advice of reads to come, for a reader whose requests are slow (a file on a web server): the
// library calls it, from the thread that called the library, with pieces of the file that it is
// about to read, before it reads them, so that the reader can fetch them together. It binds
// nothing: the reads that follow may be fewer, or others.
using frame_advise_function = void (*)(void* context, std::uint64_t offset, std::size_t size);

// What a listing shows of a file of frames.
struct frame_summary {
    std::uint64_t frames = 0;  // slotpack frames, skippable frames not counted
    std::uint64_t blocks = 0;
    std::uint64_t compressed = 0;  // bytes of the file, skippable frames and indexes included
    std::uint64_t original = 0;    // content bytes, from the block headers or the index
    std::uint32_t block_size = 0;  // of the first frame
    // Whether every frame has a content checksum, block checksums, a stated content size,
    // a seek index (false when there are no frames).
    bool content_checksum = false, block_checksums = false, content_size = false, indexed = false;
};

// Walks the frames of a file through their headers, block headers and seek indexes, skipping
// block payloads and checks (which are not verified) and skippable frames, reading forward
// only, from offset 0 to the end. Checks the structure as the decompressor does. Errors: the
// decompressor's structural errors, read_failed.
SLOTPACK_FRAME_API frame_result list_frames(frame_read_function read, void* context,
                                            frame_summary& summary) noexcept;

// The seek indexes of a file whose every frame has one: where each block lies in the file and in
// the content. Built by reading the last bytes of the file, then each index, each frame's header
// and the header of each of its blocks (a few bytes each, read in pages), from the last frame
// back to the first; so every entry is known to match its block, and a range gives exactly the
// bytes that decoding the whole file gives there, or an error. Holds 8 bytes per block and 24
// per frame, no more than the indexes take in the file.
class SLOTPACK_FRAME_API frame_index {
public:
    frame_index() noexcept;
    ~frame_index();
    frame_index(frame_index&&) noexcept;
    frame_index& operator=(frame_index&&) noexcept;

    // Reads the indexes of the file held in the `size` bytes at `file`, or of a file of
    // `file_size` bytes through `read`. Errors: no_index when the file does not end in a seek
    // index, or when a frame before the last one has none; corrupt_index when an index breaks a
    // rule of the format or does not match its frame's header or its blocks' headers; the header
    // errors of the frames;
    // read_failed; out_of_memory. After an error the object is empty.
    frame_result read(const void* file, std::size_t size) noexcept;
    frame_result read(frame_read_function read, void* context, std::uint64_t file_size) noexcept;
    // The same, telling `advise` first of the block headers of each frame, which the reader
    // checks against the index: one piece per block, or per page of small blocks.
    frame_result read(frame_read_function read, frame_advise_function advise, void* context,
                      std::uint64_t file_size) noexcept;

    // The listing of the file, from the indexes and headers alone.
    const frame_summary& summary() const noexcept;

    // Decodes bytes [offset, offset + length) of the content into `destination`, which has room
    // for `capacity` bytes, reading and decoding only the blocks that cover them, and returns
    // `length`. Every block read is checked (its header against the index, its decoding, its
    // block checksum when present); the content checksum cannot be, as it covers whole frames.
    // An empty range reads nothing. The object keeps the last block that a range covered only
    // in part, so that ranges read in order decode each block once. Errors: range_past_end when
    // the range ends after the content,
    // destination_too_small, corrupt_block, block_checksum, read_failed, out_of_memory. `file`
    // and `size` (or `read` and `context`) give the same file that the index was read from.
    frame_result decompress_range(const void* file, std::size_t size, std::uint64_t offset,
                                  std::uint64_t length, void* destination,
                                  std::size_t capacity) const noexcept;
    frame_result decompress_range(frame_read_function read, void* context, std::uint64_t offset,
                                  std::uint64_t length, void* destination,
                                  std::size_t capacity) const noexcept;

    // The part of the file that decompress_range reads for the same range: from `file_offset`,
    // the result's size in bytes (the covering blocks and their block checks, which lie one after
    // another; 0 for an empty range). A reader with slow requests fetches it whole first. Reads
    // nothing. Errors: range_past_end, no_index before a successful read.
    frame_result file_span(std::uint64_t offset, std::uint64_t length,
                           std::uint64_t& file_offset) const noexcept;

private:
    struct state;
    std::unique_ptr<state> state_;
};

// The version of the frame library that the program runs with, as SLOTPACK_VERSION_STRING and
// SLOTPACK_VERSION_NUMBER give it for the headers it was compiled with. The string is static.
SLOTPACK_FRAME_API const char* frame_version() noexcept;
SLOTPACK_FRAME_API unsigned frame_version_number() noexcept;

}  // namespace slotpack
