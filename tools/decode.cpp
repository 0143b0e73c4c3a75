// Decompression and testing: the reader walks the frame structure, the workers decode blocks
// through the checked decoder, and the writer verifies the frame's checks in order.
#include <slotpack/block.h>

#include <xxhash.h>

#include <cstring>
#include <memory>
#include <string>

#include "codec.h"
#include "pipeline.h"

namespace slotpack::tool {
namespace {

const char TRUNCATED[] = "truncated frame";

std::string corrupt_block(std::uint64_t number) {
    return "block " + std::to_string(number) + " is corrupt";
}

// input_file::read comes up short only at the end of the input, since a failing read throws its
// own error, so a short count here means truncation.
void read_exactly(input_file& in, void* destination, std::size_t size) {
    if (in.read(destination, size) != size) throw tool_error(TRUNCATED);
}

// The facts of one block header, checked against what this frame allows.
struct block_shape {
    // The raw bytes are kept because the decoder wants the block with its header in front;
    // read_frame_blocks copies them into the job.
    std::uint8_t header[9];
    std::size_t header_size;
    std::uint32_t compressed, decompressed;
};

// Reads what follows a frame header's blocks: a block header, or the end mark (false).
// The writer emits only the flag bytes 0x04 to 0x07, and sizes within the frame's block size
// and the compressor's bound; anything else is damage.
bool read_block_shape(input_file& in, const frame_header& frame, std::uint64_t number,
                      block_shape& shape) {
    // One byte first: the end mark has no more, and reading on would swallow the content check or
    // the next frame's header.
    read_exactly(in, shape.header, 1);
    if (shape.header[0] == END_MARK) return false;
    // With the two flag bits masked off, only the marker may remain: 0x06 leaves 0x04 and passes,
    // while 0x44 stays 0x44 and is refused.
    if ((shape.header[0] & ~(BLOCK_COMPRESSED | BLOCK_LONG_HEADER)) != BLOCK_MARKER)
        throw tool_error(corrupt_block(number));
    shape.header_size = (shape.header[0] & BLOCK_LONG_HEADER) ? 9 : 3;
    read_exactly(in, shape.header + 1, shape.header_size - 1);
    shape.compressed = block_compressed_size(shape.header);
    shape.decompressed = block_decompressed_size(shape.header);
    // These limits must hold before anyone uses the sizes. A compressed size of 2 with a 3-byte
    // header would wrap around in the callers' subtraction, and the upper bounds keep a damaged
    // header from asking for huge buffers.
    if (shape.decompressed == 0 || shape.decompressed > frame.block_size ||
        shape.compressed < shape.header_size ||
        shape.compressed > compress_bound(shape.decompressed))
        throw tool_error(corrupt_block(number));
    return true;
}

// Reads a frame header. Returns false at the end of the input, which is only allowed after a
// frame.
bool read_frame_header(input_file& in, bool after_frame, frame_header& header,
                       std::size_t& header_size) {
    std::uint8_t bytes[FRAME_HEADER_MAX];
    const std::size_t got = in.read(bytes, 4);
    if (got == 0 && after_frame) return false;
    if (got < 4 || std::memcmp(bytes, FRAME_MAGIC, 4) != 0) {
        // One to three bytes that agree with the magic are a frame cut short; other bytes are
        // foreign data. An empty input before the first frame has `got` 0 and falls to the message
        // below.
        if (got > 0 && got < 4 && std::memcmp(bytes, FRAME_MAGIC, got) == 0)
            throw tool_error(TRUNCATED);
        throw tool_error(after_frame ? "data after the last frame is not a slotpack frame"
                                     : "not a slotpack frame");
    }
    // Byte 5 decides how long the header is, so the first 7 bytes are read before the rest.
    read_exactly(in, bytes + 4, 3);
    header_size = frame_header_size(bytes[5]);
    read_exactly(in, bytes + 7, header_size - 7);
    if (auto error = parse_frame_header(bytes, header)) throw tool_error(*error);
    return true;
}

// Hands the blocks of one frame, after its header, and its end to the pipeline.
void read_frame_blocks(input_file& in, const frame_header& header, ordered_pipeline& pipeline,
                       stream_totals& totals) {
    // A null job means there is nothing more to fill; the reader just returns and
    // decompress_stream still calls finish.
    job* j = pipeline.next();
    if (j == nullptr) return;
    j->what = job::kind::frame_start;
    j->header = header;
    pipeline.submit(j);

    block_shape shape;
    // Numbers start at 1 in each frame and serve the error messages. `what` isn't set for these
    // jobs, so the loop relies on next() handing out jobs of kind block.
    for (std::uint64_t number = 1; read_block_shape(in, header, number, shape); ++number) {
        j = pipeline.next();
        if (j == nullptr) return;
        std::uint8_t* block = j->input.reserve(shape.compressed);
        std::memcpy(block, shape.header, shape.header_size);
        read_exactly(in, block + shape.header_size, shape.compressed - shape.header_size);
        j->input_size = shape.compressed;
        totals.read += shape.compressed;
        // The 4-byte check follows the block and isn't part of its compressed size, so it is read
        // and counted separately.
        if (header.block_checksum()) {
            std::uint8_t check[4];
            read_exactly(in, check, 4);
            j->block_check = static_cast<std::uint32_t>(load_le(check, 4));
            totals.read += 4;
        }
        j->block_number = number;
        // The worker finds the checksum flag in its own job, because `frame` in decompress_stream
        // belongs to the sink.
        j->header = header;
        pipeline.submit(j);
    }
    // The end mark, which read_block_shape has already consumed.
    totals.read += 1;
    j = pipeline.next();
    if (j == nullptr) return;
    j->what = job::kind::frame_end;
    if (header.content_checksum()) {
        std::uint8_t check[8];
        read_exactly(in, check, 8);
        j->content_check = load_le(check, 8);
        totals.read += 8;
    }
    pipeline.submit(j);
}

}  // namespace

// The reader fills jobs, `work` decodes each one on its own, and `sink` hashes and writes the
// results in stream order. The hash and `frame_content` are touched by the sink alone. Data
// reaches `out` before its frame's final checks, so a caller must not commit the output after an
// exception.
stream_totals decompress_stream(input_file& in, output_file& out, unsigned threads,
                                progress_line& progress) {
    stream_totals totals;
    std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> content(XXH64_createState(),
                                                                       &XXH64_freeState);
    frame_header frame;  // the writer's view: the frame being verified
    std::uint64_t frame_content = 0;
    std::uint64_t sunk_compressed = 0;

    auto work = [](job& j, void* scratch) {
        // Read again from the header, whose size read_block_shape has already held to the frame's
        // block size.
        const auto size = block_decompressed_size(j.input.data.get());
        std::uint8_t* data = j.output.reserve(size);
        const std::int64_t result =
            decompress_block_checked(j.input.data.get(), j.input_size, data, size, scratch);
        j.output_size = size;
        // The decoder must yield exactly the announced size; a negative or different result marks
        // the job as corrupt. The checksum is taken over the decoded bytes, as compress_stream
        // takes it over its input.
        if (result != static_cast<std::int64_t>(size)) {
            j.error = corrupt_block(j.block_number);
        } else if (j.header.block_checksum() && XXH32(data, size, 0) != j.block_check) {
            j.error = corrupt_block(j.block_number) + " (block checksum mismatch)";
        }
    };
    auto sink = [&](job& j) {
        switch (j.what) {
            case job::kind::frame_start:
                frame = j.header;
                frame_content = 0;
                XXH64_reset(content.get(), 0);
                break;
            case job::kind::block:
                // XXH64 depends on the order of its input, so the hash is updated here and not in
                // the workers.
                if (frame.content_checksum())
                    XXH64_update(content.get(), j.output.data.get(), j.output_size);
                out.write(j.output.data.get(), j.output_size);
                frame_content += j.output_size;
                totals.written += j.output_size;
                sunk_compressed += j.input_size;
                progress.update(totals.written, sunk_compressed);
                break;
            case job::kind::frame_end:
                // The total is known only after the last block, so it is compared at the frame's
                // end.
                if (frame.has_content_size() && frame_content != frame.content_size)
                    throw tool_error("content size mismatch");
                if (frame.content_checksum() && XXH64_digest(content.get()) != j.content_check)
                    throw tool_error("content checksum mismatch");
                break;
        }
    };

    // One pipeline per frame, sized by the frame's block size, so that memory stays bounded
    // whatever block sizes follow each other.
    frame_header header;
    std::size_t header_size = 0;
    for (bool after_frame = false; read_frame_header(in, after_frame, header, header_size);
         after_frame = true) {
        totals.read += header_size;
        // With 8 threads, 4 MiB blocks give 18 in flight, the thread limit; 64 MiB blocks would
        // give 8, the memory limit.
        ordered_pipeline pipeline(threads, blocks_in_flight(threads, header.block_size),
                                  DECOMPRESS_SCRATCH_SIZE, work, sink);
        try {
            read_frame_blocks(in, header, pipeline, totals);
        } catch (...) {
            // The reader's error is handed to the pipeline instead of leaving the loop directly,
            // so that it takes its place behind the blocks already submitted.
            pipeline.fail(std::current_exception());
        }
        // Ends this frame's work before the next header is read, so the sink's state never mixes
        // two frames.
        pipeline.finish();
    }
    return totals;
}

frame_facts list_stream(input_file& in) {
    frame_facts facts;
    // Start true so that `&=` keeps a flag only if every frame has it. At least one frame is
    // certain, since an empty input throws.
    facts.content_checksum = facts.block_checksum = facts.content_size = true;
    frame_header header;
    std::size_t header_size = 0;
    byte_buffer skip;
    for (bool after_frame = false; read_frame_header(in, after_frame, header, header_size);
         after_frame = true) {
        if (facts.frames++ == 0) facts.block_size = header.block_size;
        facts.content_checksum &= header.content_checksum();
        facts.block_checksum &= header.block_checksum();
        facts.content_size &= header.has_content_size();
        // Header, end mark and the optional 8-byte check; the blocks are added in the loop.
        facts.compressed += header_size + 1 + (header.content_checksum() ? 8 : 0);
        std::uint64_t frame_content = 0;
        block_shape shape;
        for (std::uint64_t number = 1; read_block_shape(in, header, number, shape); ++number) {
            const std::size_t rest =
                shape.compressed - shape.header_size + (header.block_checksum() ? 4 : 0);
            // Reading the payload and dropping it works on pipes too and still finds a truncated
            // block. Damage inside a payload goes unnoticed, as neither checksum is compared here.
            read_exactly(in, skip.reserve(rest), rest);
            facts.compressed += shape.compressed + (header.block_checksum() ? 4 : 0);
            frame_content += shape.decompressed;
        }
        if (header.content_checksum()) read_exactly(in, skip.reserve(8), 8);
        if (header.has_content_size() && frame_content != header.content_size)
            throw tool_error("content size mismatch");
        facts.original += frame_content;
    }
    return facts;
}

}  // namespace slotpack::tool
