// The streaming compressor: input is copied into batches of whole blocks, which the workers
// compress; the owner writes the header, then the blocks in order, then the end mark, the
// content check and the seek index, or shows them where they lie (compress_view).
//
// On one thread a block is compressed before the call returns, so it is read where it lies in
// the caller's input, and, when the output has room for its bound and nothing waits before it,
// written straight into the caller's output: the frame then costs the block API and the content
// check. A call that has given output and lacks that room leaves the block to the next call.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <xxhash.h>

#include <vector>

#include "batches.h"
#include "content_hash.h"
#include "format.h"
#include "workers.h"

namespace slotpack {

using namespace frame_format;
using namespace frame_detail;

namespace {

struct compress_batch {
    byte_buffer input, output;
    const std::uint8_t* source = nullptr;  // the content where it lies, for the one-shot call
    std::uint8_t* target = nullptr;        // the block's place in the caller's output, or null
    std::size_t input_used = 0;            // content bytes in `input`
    std::size_t blocks = 0;                // set when the batch is handed out
    std::vector<std::uint32_t> written;    // per block: its bytes in `output`, check included
    std::size_t drain_block = 0, drain_pos = 0;
};

}  // namespace

// The batch ring (batches, submitted, drained, in_flight) belongs to the owner's thread but for
// the batches handed out, which belong to their jobs until the pool says they are done.
struct frame_compressor::state : batch_ring<compress_batch> {
    frame_options options;
    // The content lies whole in the caller's buffer `held` (compress_held, and the one-shot
    // compressor), so blocks are read where they lie.
    bool in_place = false;
    const std::uint8_t* held = nullptr;
    std::size_t held_size = 0;
    header head;
    std::size_t blocks_per_batch = 1;
    std::size_t block_room = 0;  // output room of one block: its bound and its check
    content_hash content;
    std::uint64_t taken = 0;
    std::vector<std::uint8_t> pending;  // header or trailer bytes not yet given out
    std::size_t pending_pos = 0;
    std::vector<std::uint8_t> entries;  // the seek index so far
    bool trailer_made = false;
    bool ended = false;         // a call has said that no input follows
    std::size_t end_left = 0;   // the input of that call not taken, to be given again
    frame_error error = frame_error::none;
    // The owner's thread: whether the call shows the frame where it lies rather than copying it,
    // and what the last view call showed (header or trailer bytes, or one block's).
    bool viewing = false;
    const std::uint8_t* view = nullptr;
    std::size_t view_size = 0;
    bool view_pending = false;
    std::unique_ptr<worker_pool> pool;  // last, so that it stops before the batches go

    static void work(void* owner, std::size_t slot, void* scratch) noexcept;
    static void hash(void* owner, std::size_t slot) noexcept;
    void submit(std::uint8_t* out = nullptr, std::size_t room = 0);
    // The content bytes that a batch holds when full.
    std::size_t batch_capacity() const { return blocks_per_batch * head.block_size; }
    // The output room that a block of `size` bytes needs to be written in place.
    std::size_t room_for(std::size_t size) const {
        return compress_bound(static_cast<std::uint32_t>(size)) + head.block_extra();
    }
    // On one thread, whether the next block, of `size` bytes, is better left to the next call,
    // whose output room may take it whole, than compressed aside and copied.
    bool leave_for_room(std::size_t size, std::size_t room, const stream_result& r) const {
        return pool->threads() <= 1 && !in_place && r.produced > 0 && room < room_for(size);
    }
    void take(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t room,
              stream_result& r);
    const std::uint8_t* block_at(const compress_batch& b, std::size_t i) const {
        return b.target ? b.target : b.output.data.get() + i * block_room;
    }
    bool drain(compress_batch& b, std::uint8_t*& out, std::size_t& room, stream_result& r);
    bool note_entry(const compress_batch& b);
    void release(std::size_t n);
    // A call begins: nothing is shown, and the bytes shown and not released are given again,
    // shown or copied as this call gives them.
    void begin_call(bool viewing_call) {
        viewing = viewing_call;
        view = nullptr;
        view_size = 0;
    }
    void make_trailer();
    // `flush`: the block in progress ends where the input taken ends, and the call is done
    // once everything so far is out.
    void run(const std::uint8_t* in, std::size_t left, std::uint8_t* out, std::size_t room,
             bool end, bool flush, stream_result& r);
};

void frame_compressor::state::work(void* owner, std::size_t slot, void* scratch) noexcept {
    auto& s = *static_cast<state*>(owner);
    compress_batch& b = s.batches[slot];
    const std::size_t block_size = s.head.block_size;
    for (std::size_t i = 0; i < b.blocks; ++i) {
        const std::uint8_t* data = (b.source ? b.source : b.input.data.get()) + i * block_size;
        const auto size =
            static_cast<std::uint32_t>(std::min(block_size, b.input_used - i * block_size));
        std::uint8_t* block = b.target ? b.target : b.output.data.get() + i * s.block_room;
        // A block of 1 to 4 bytes has payload bytes that compress_block does not write; left
        // alone they would carry what an earlier block left here, and the frame would depend on
        // how the work was shared.
        if (size <= 4) std::memset(block, 0, compress_bound(size));
        std::uint32_t written = compress_block_level(
            data, block, size, scratch, s.options.level,
            s.options.fast_decode ? COMPRESS_FAST_DECODE : 0);
        if (s.head.block_checksum()) {
            store_le(block + written, XXH32(data, size, 0), 4);
            written += BLOCK_CHECK_SIZE;
        }
        b.written[i] = written;
    }
}

// The content check sees the batches in order, on a worker.
void frame_compressor::state::hash(void* owner, std::size_t slot) noexcept {
    auto& s = *static_cast<state*>(owner);
    const compress_batch& b = s.batches[slot];
    if (s.head.content_checksum())
        s.content.update(b.source ? b.source : b.input.data.get(), b.input_used);
}

// `out` and `room`: the caller's output, where a block compressed on this thread may go.
void frame_compressor::state::submit(std::uint8_t* out, std::size_t room) {
    compress_batch& b = batch(submitted);
    b.blocks = (b.input_used + head.block_size - 1) / head.block_size;
    const bool direct = pool->threads() <= 1 && b.blocks == 1 && drained == submitted &&
                        pending_pos == pending.size() && room >= room_for(b.input_used);
    b.target = direct ? out : nullptr;
    if (!direct) b.output.reserve(b.blocks * block_room);
    b.written.resize(blocks_per_batch);
    b.drain_block = b.drain_pos = 0;
    ++submitted;
    pool->submit(slot(submitted - 1));
}

void frame_compressor::state::take(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out,
                                   std::size_t room, stream_result& r) {
    compress_batch& b = batch(submitted);
    const std::size_t capacity = batch_capacity();
    const std::size_t n = std::min(left, capacity - b.input_used);
    if (options.content_size_known && n > options.content_size - taken) {
        error = frame_error::content_size;
        return;
    }
    // On the caller's thread a whole batch is compressed before this call returns, so it can be
    // read where it lies.
    const bool whole_here = pool->threads() <= 1 && b.input_used == 0 && n == capacity;
    if (in_place || whole_here) {
        if (b.input_used == 0) b.source = in;
    } else {
        b.source = nullptr;
        copy_bytes(b.input.reserve(capacity) + b.input_used, in, n);
    }
    taken += n;
    b.input_used += n;
    in += n;
    left -= n;
    r.consumed += n;
    if (b.input_used == capacity) submit(out, room);
}

// Gives out the batch's blocks from the drain position: copied to `out`, or, when viewing, the
// rest of the next block shown where it lies. False while bytes wait for room or are shown.
bool frame_compressor::state::drain(compress_batch& b, std::uint8_t*& out, std::size_t& room,
                                    stream_result& r) {
    for (; b.drain_block < b.blocks; ++b.drain_block, b.drain_pos = 0) {
        const std::uint8_t* block = block_at(b, b.drain_block);
        const std::size_t size = b.written[b.drain_block];
        if (b.drain_pos < size) {
            if (viewing) {
                view = block + b.drain_pos;
                view_size = size - b.drain_pos;
                view_pending = false;
                return false;
            }
            if (room == 0) return false;
            const std::size_t n = std::min(size - b.drain_pos, room);
            // A block written into the caller's output is in its place already.
            if (block + b.drain_pos != out) copy_bytes(out, block + b.drain_pos, n);
            out += n;
            room -= n;
            r.produced += n;
            b.drain_pos += n;
            if (b.drain_pos < size) return false;
        }
        if (!note_entry(b)) return false;
    }
    b.input_used = 0;
    b.blocks = 0;
    return true;
}

// The seek index entry of the block at the drain position, noted once all of it is out.
bool frame_compressor::state::note_entry(const compress_batch& b) {
    if (!options.seek_index) return true;
    if (entries.size() / INDEX_ENTRY >= MAX_INDEX_ENTRIES) {
        error = frame_error::bad_argument;
        return false;
    }
    const std::size_t content =
        std::min<std::size_t>(head.block_size, b.input_used - b.drain_block * head.block_size);
    entries.resize(entries.size() + INDEX_ENTRY);
    write_index_entry(entries.data() + entries.size() - INDEX_ENTRY,
                      block_compressed_size(block_at(b, b.drain_block)),
                      static_cast<std::uint32_t>(content));
    return true;
}

// Moves past `n` bytes of what the last view showed, n <= view_size.
void frame_compressor::state::release(std::size_t n) {
    view += n;
    view_size -= n;
    if (view_pending) {
        pending_pos += n;
    } else {
        batch(drained).drain_pos += n;
    }
}

void frame_compressor::state::make_trailer() {
    if (options.content_size_known && taken != options.content_size) {
        error = frame_error::content_size;
        return;
    }
    pending.clear();
    pending_pos = 0;
    pending.push_back(END_MARK);
    if (head.content_checksum()) {
        pending.resize(pending.size() + CONTENT_CHECK_SIZE);
        store_le(pending.data() + pending.size() - CONTENT_CHECK_SIZE, content.digest(), 8);
    }
    if (options.seek_index) {
        const std::size_t start = pending.size();
        pending.resize(start + SKIPPABLE_HEADER + entries.size() + INDEX_FOOTER);
        std::uint8_t* p = pending.data() + start;
        std::memcpy(p, MAGIC, 3);
        p[3] = INDEX_KIND;
        store_le(p + 4, entries.size() + INDEX_FOOTER, 4);
        copy_bytes(p + SKIPPABLE_HEADER, entries.data(), entries.size());
        std::uint8_t* footer = p + SKIPPABLE_HEADER + entries.size();
        index_footer f;
        f.entries = static_cast<std::uint32_t>(entries.size() / INDEX_ENTRY);
        f.flags = head.flags;
        write_index_footer(f, footer);
        // The check covers the entries, the count and the flags.
        store_le(footer + 5, XXH32(p + SKIPPABLE_HEADER, entries.size() + 5, 0), 4);
    }
    trailer_made = true;
}

void frame_compressor::state::run(const std::uint8_t* in, std::size_t left, std::uint8_t* out,
                                  std::size_t room, bool end, bool flush, stream_result& r) {
    for (;;) {
        if (viewing && pending_pos < pending.size()) {
            view = pending.data() + pending_pos;
            view_size = pending.size() - pending_pos;
            view_pending = true;
            return;
        }
        const std::size_t n = std::min(pending.size() - pending_pos, room);
        copy_bytes(out, pending.data() + pending_pos, n);
        pending_pos += n;
        out += n;
        room -= n;
        r.produced += n;
        if (pending_pos < pending.size()) return;
        if (trailer_made) {
            r.done = true;
            return;
        }
        bool progress = false;
        while (drained < submitted && pool->done(slot(drained))) {
            if (!drain(batch(drained), out, room, r)) {
                // While a block is shown, the input goes on into the batches free, so that the
                // workers have it before the caller comes back.
                while (viewing && error == frame_error::none && left > 0 &&
                       submitted - drained < in_flight)
                    take(in, left, out, room, r);
                return;
            }
            ++drained;
            progress = true;
        }
        if (left > 0 && submitted - drained < in_flight) {
            const std::size_t capacity = batch_capacity();
            if (batch(submitted).input_used + left >= capacity &&
                leave_for_room(capacity, room, r))
                return;
            take(in, left, out, room, r);
            if (error != frame_error::none) return;
            progress = true;
        }
        if (flush) {
            if (submitted - drained < in_flight && batch(submitted).input_used > 0) {
                if (leave_for_room(batch(submitted).input_used, room, r)) return;
                submit(out, room);
                progress = true;
            }
            if (drained == submitted && batch(submitted).input_used == 0) {
                r.done = true;
                return;
            }
        }
        if (end && left == 0) {
            if (submitted - drained < in_flight && batch(submitted).input_used > 0) {
                if (leave_for_room(batch(submitted).input_used, room, r)) return;
                submit(out, room);
                progress = true;
            }
            if (drained == submitted && batch(submitted).input_used == 0) {
                make_trailer();
                if (error != frame_error::none) return;
                continue;
            }
        }
        if (progress) continue;
        if (drained < submitted && (left > 0 || end || flush)) {
            pool->wait(slot(drained));
            continue;
        }
        return;
    }
}

frame_result compress_frame(const void* source, std::size_t size, void* destination,
                            std::size_t capacity, const frame_options& options) noexcept {
    frame_options stated = options;
    stated.content_size_known = true;
    stated.content_size = size;
    frame_compressor compressor;
    frame_result r = compressor.start(stated);
    if (!r.ok()) return r;
    const stream_result s = compressor.compress_held(source, size, destination, capacity);
    if (!s.ok()) return failure(s.error, s.detail);
    if (!s.done) return failure(frame_error::destination_too_small);
    r.size = s.produced;
    return r;
}

frame_compressor::frame_compressor() noexcept = default;
frame_compressor::~frame_compressor() = default;
frame_compressor::frame_compressor(frame_compressor&&) noexcept = default;
frame_compressor& frame_compressor::operator=(frame_compressor&&) noexcept = default;

frame_result frame_compressor::start(const frame_options& options) noexcept {
    const int code = block_size_code(options.block_size);
    if (code < 0 || options.threads > 4096 || options.level < MIN_LEVEL ||
        options.level > MAX_LEVEL) {
        if (state_) state_->error = frame_error::bad_argument;
        return failure(frame_error::bad_argument);
    }
    const bool failed = out_of_memory_in([&] {
        if (!state_) state_ = std::make_unique<state>();
        state& s = *state_;
        const unsigned threads = thread_count(options.threads);
        // The jobs of an earlier frame finish before the settings that they read change.
        const std::size_t ring = batches_in_flight(threads, 0);
        s.prepare(s.pool, threads, ring, COMPRESS_SCRATCH_SIZE, &state::work, &state::hash, &s);
        s.options = options;
        s.head = header{};
        s.head.block_size = options.block_size;
        s.head.flags = 0;
        if (options.content_checksum) s.head.flags |= CONTENT_CHECKSUM;
        if (options.block_checksums) s.head.flags |= BLOCK_CHECKSUM;
        if (options.seek_index) s.head.flags |= SEEK_INDEX;
        if (options.content_size_known) {
            s.head.flags |= CONTENT_SIZE;
            s.head.content_size = options.content_size;
        }
        s.blocks_per_batch =
            threads <= 1 ? 1 : std::max<std::size_t>(1, BATCH_BYTES / options.block_size);
        s.block_room = compress_bound(options.block_size) + BLOCK_CHECK_SIZE;
        s.in_flight =
            batches_in_flight(threads, s.blocks_per_batch * (options.block_size + s.block_room));
        for (auto& b : s.batches) {
            b.input_used = b.blocks = 0;
            b.target = nullptr;
            b.drain_block = b.drain_pos = 0;
        }
        s.content.reset();
        s.taken = 0;
        s.entries.clear();
        s.trailer_made = false;
        s.ended = false;
        s.end_left = 0;
        s.error = frame_error::none;
        s.in_place = false;
        s.held = nullptr;
        s.held_size = 0;
        s.begin_call(false);
        s.pending.resize(HEADER_MAX);
        s.pending.resize(write_header(s.head, s.pending.data()));
        s.pending_pos = 0;
    });
    if (failed) {
        state_.reset();
        return failure(frame_error::out_of_memory);
    }
    return {};
}

// A view call's result: what the call shows (nothing after a fault), and its size as produced.
stream_result frame_compressor::shown(stream_result r,
                                      std::span<const std::uint8_t>& view) const noexcept {
    view = state_ && r.ok() ? std::span<const std::uint8_t>(state_->view, state_->view_size)
                            : std::span<const std::uint8_t>();
    r.produced = view.size();
    return r;
}

stream_result frame_compressor::compress(const void* input, std::size_t input_size, void* output,
                                         std::size_t output_capacity, bool end) noexcept {
    return call(input, input_size, output, output_capacity, end, false);
}

stream_result frame_compressor::compress_view(const void* input, std::size_t input_size, bool end,
                                              std::span<const std::uint8_t>& view) noexcept {
    stream_result r = call(input, input_size, nullptr, 0, end, true);
    return shown(r, view);
}

frame_result frame_compressor::release(std::size_t size) noexcept {
    if (!state_ || size > state_->view_size) return failure(frame_error::bad_argument);
    state_->release(size);
    return {};
}

stream_result frame_compressor::call(const void* input, std::size_t input_size, void* output,
                                     std::size_t output_capacity, bool end, bool viewing) noexcept {
    stream_result r;
    if (!state_ || state_->pending.empty()) {
        r.error = frame_error::bad_argument;
        return r;
    }
    state& s = *state_;
    s.begin_call(viewing);
    if (s.in_place && s.error == frame_error::none) s.error = frame_error::bad_argument;
    // Once the end is given, every later call gives it again with the input not yet taken:
    // more, or other, input would make bytes that depend on how the work was shared.
    if (s.error == frame_error::none && s.ended && (!end || input_size != s.end_left))
        s.error = frame_error::bad_argument;
    if (s.error == frame_error::none) {
        if (out_of_memory_in([&] {
                s.run(static_cast<const std::uint8_t*>(input), input_size,
                      static_cast<std::uint8_t*>(output), output_capacity, end, false, r);
            }))
            s.error = frame_error::out_of_memory;
    }
    if (end && s.error == frame_error::none) {
        s.ended = true;
        s.end_left = input_size - r.consumed;
    }
    r.error = s.error;
    if (!r.ok()) r.done = false;
    return r;
}

stream_result frame_compressor::flush(void* output, std::size_t output_capacity) noexcept {
    stream_result r;
    if (!state_ || state_->pending.empty()) {
        r.error = frame_error::bad_argument;
        return r;
    }
    state& s = *state_;
    s.begin_call(false);
    if (s.error == frame_error::none && (s.ended || s.in_place)) s.error = frame_error::bad_argument;
    if (s.error == frame_error::none &&
        out_of_memory_in([&] {
            s.run(nullptr, 0, static_cast<std::uint8_t*>(output), output_capacity, false, true, r);
        }))
        s.error = frame_error::out_of_memory;
    r.error = s.error;
    if (!r.ok()) r.done = false;
    return r;
}

stream_result frame_compressor::compress_held(const void* content, std::size_t size,
                                              void* output, std::size_t output_capacity) noexcept {
    return held_call(content, size, output, output_capacity, false);
}

stream_result frame_compressor::compress_view_held(const void* content, std::size_t size,
                                                   std::span<const std::uint8_t>& view) noexcept {
    stream_result r = held_call(content, size, nullptr, 0, true);
    return shown(r, view);
}

stream_result frame_compressor::held_call(const void* content, std::size_t size, void* output,
                                          std::size_t output_capacity, bool viewing) noexcept {
    stream_result r;
    if (!state_ || state_->pending.empty()) {
        r.error = frame_error::bad_argument;
        return r;
    }
    state& s = *state_;
    s.begin_call(viewing);
    const auto* held = static_cast<const std::uint8_t*>(content);
    if (!s.in_place && s.taken == 0 && s.error == frame_error::none) {
        s.in_place = true;
        s.held = held;
        s.held_size = size;
    }
    if (!s.in_place || held != s.held || size != s.held_size) s.error = frame_error::bad_argument;
    if (s.error == frame_error::none &&
        out_of_memory_in([&] {
            s.run(held + s.taken, size - s.taken, static_cast<std::uint8_t*>(output),
                  output_capacity, true, false, r);
        }))
        s.error = frame_error::out_of_memory;
    r.error = s.error;
    if (!r.ok()) r.done = false;
    return r;
}

}  // namespace slotpack
