// Compression: the input cut into blocks of the frame's block size, compressed by the workers,
// written in order between the frame header and the end mark.
#include <slotpack/block.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec.h"
#include "pipeline.h"

namespace slotpack::tool {

std::size_t blocks_in_flight(unsigned threads, std::uint32_t block_size) {
    constexpr std::size_t BUFFER_BUDGET = std::size_t{1} << 30;
    const std::size_t by_memory = BUFFER_BUDGET / (2 * std::size_t{block_size});
    return std::max<std::size_t>(2, std::min<std::size_t>(2 * std::size_t{threads} + 2, by_memory));
}

stream_totals compress_stream(input_file& in, output_file& out, const compress_settings& settings,
                              progress_line& progress) {
    frame_header header;
    header.block_size = settings.block_size;
    header.flags = 0;
    if (settings.content_checksum) header.flags |= FRAME_CONTENT_CHECKSUM;
    if (settings.block_checksum) header.flags |= FRAME_BLOCK_CHECKSUM;
    if (in.is_regular()) {
        header.flags |= FRAME_CONTENT_SIZE;
        header.content_size = in.size();
    }

    stream_totals totals;
    std::uint8_t header_bytes[FRAME_HEADER_MAX];
    const std::size_t header_size = write_frame_header(header, header_bytes);
    out.write(header_bytes, header_size);
    totals.written = header_size;

    const bool block_checksum = settings.block_checksum;
    auto work = [block_checksum](job& j, void* scratch) {
        const auto size = static_cast<std::uint32_t>(j.input_size);
        std::uint8_t* block = j.output.reserve(compress_bound(size) + 4);
        // The block of 1 to 4 bytes counts 9 payload bytes of which compress_block writes only
        // the control word and the literals; left alone, the rest would carry whatever an earlier
        // block left in this buffer, and the frame would depend on the thread count.
        if (size <= 4) std::memset(block, 0, compress_bound(size));
        j.output_size = compress_block(j.input.data.get(), block, size, scratch);
        if (block_checksum) {
            store_le(block + j.output_size, XXH32(j.input.data.get(), size, 0), 4);
            j.output_size += 4;
        }
    };
    // The content check is taken by the writer, in order, which leaves the reader only reading.
    std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> content(XXH64_createState(),
                                                                       &XXH64_freeState);
    XXH64_reset(content.get(), 0);
    std::uint64_t sunk = 0;
    auto sink = [&](job& j) {
        if (j.what == job::kind::frame_end && settings.content_checksum)
            store_le(j.output.data.get() + 1, XXH64_digest(content.get()), 8);
        if (j.what == job::kind::block && settings.content_checksum)
            XXH64_update(content.get(), j.input.data.get(), j.input_size);
        out.write(j.output.data.get(), j.output_size);
        totals.written += j.output_size;
        sunk += j.input_size;
        progress.update(sunk, totals.written);
    };

    const unsigned threads = settings.threads;
    ordered_pipeline pipeline(threads, blocks_in_flight(threads, header.block_size),
                              COMPRESS_SCRATCH_SIZE, work, sink);
    try {
        while (job* j = pipeline.next()) {
            j->input_size = in.read(j->input.reserve(header.block_size), header.block_size);
            totals.read += j->input_size;
            if (j->input_size > 0) {
                pipeline.submit(j);
                continue;
            }
            if (header.has_content_size() && totals.read != header.content_size)
                throw tool_error("changed while being read");
            std::uint8_t* end = j->output.reserve(9);
            end[0] = END_MARK;
            j->output_size = settings.content_checksum ? 9 : 1;  // the sink adds the check
            j->what = job::kind::frame_end;
            pipeline.submit(j);
            break;
        }
    } catch (...) {
        pipeline.fail(std::current_exception());
    }
    pipeline.finish();
    return totals;
}

}  // namespace slotpack::tool
