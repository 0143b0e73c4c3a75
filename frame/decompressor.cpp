// The streaming decompressor. The owner's thread drives the frame parser over the input: frame
// headers, block headers (checked against the frame's rules), skippable frames and seek indexes.
// Whole blocks are copied into batches that the workers decode through the checked decoder; the
// owner then gives the batches out in order, verifying each frame's content size and checksum as
// it goes.
//
// On one thread a block is decoded before the call returns: where it lies in the caller's input
// when it lies there whole, and straight into the caller's output when nothing waits before it
// and it fits. A call that has given output and lacks the room for the next block leaves it to
// the next call, so that it need not be decoded aside and copied.
//
// A fault is reported where it lies in the stream: the workers note a block's fault in its item,
// and a fault that the parser finds comes after every batch handed out before it. So the output
// and the error do not depend on the number of threads.
#include <slotpack/block.h>
#include <slotpack/frame.h>

#include <xxhash.h>

#include <vector>

#include "batches.h"
#include "content_hash.h"
#include "format.h"
#include "parser.h"
#include "workers.h"

namespace slotpack {

using namespace frame_format;
using namespace frame_detail;

namespace {

// More items than this make a batch full, however small its blocks.
constexpr std::size_t MAX_ITEMS = 1024;

// One entry of a batch: a frame's start, one of its blocks, or its end. Each field belongs to
// one kind, and who writes it is said beside it.
struct item {
    enum class kind : std::uint8_t { frame_start, block, frame_end };
    kind what = kind::block;

    // frame_start, from the parser: the frame's flags and its stated content size.
    std::uint8_t frame_flags = 0;
    std::uint64_t content_size = 0;

    // block, from the parser: its number from 1 in its frame, where it lies and where it is
    // decoded (in the batch's buffers at the offsets, or in the caller's memory at the places),
    // and its block check when the frame has them.
    std::uint64_t number = 0;
    std::size_t in_offset = 0, out_offset = 0;
    std::uint32_t in_size = 0, out_size = 0;
    const std::uint8_t* in_place = nullptr;
    std::uint8_t* out_place = nullptr;
    bool has_block_check = false;
    std::uint32_t block_check = 0;
    // block, from the worker that decodes it: its fault.
    frame_error error = frame_error::none;

    // frame_end, from the parser: the content check that the frame stores.
    std::uint64_t stored_check = 0;
    // frame_end, from the ordered part on a worker: what the frame's blocks gave.
    std::uint64_t content = 0, digest = 0;
};

struct decompress_batch {
    byte_buffer input, output;
    std::vector<item> items;
    std::size_t in_used = 0, out_used = 0;
    std::size_t content = 0;  // the decoded bytes of its blocks, wherever they go
    std::size_t drain_item = 0, drain_pos = 0;

    // Where the block of `it` is decoded: the caller's output, or this batch's.
    std::uint8_t* block_data(const item& it) const {
        return it.out_place ? it.out_place : output.data.get() + it.out_offset;
    }
    void clear() {
        items.clear();
        in_used = out_used = content = 0;
        drain_item = drain_pos = 0;
    }
};

}  // namespace

// The batch ring (batches, submitted, drained, in_flight) belongs to the owner's thread but for
// the batches handed out, which belong to their jobs until the pool says they are done.
struct frame_decompressor::state : batch_ring<decompress_batch> {
    // Set by start() and decompress_frame, read by all: the shape of the work.
    unsigned threads = 1;
    bool single_frame = false;  // stop once one frame (and its index) has been read
    // The input lies whole in one buffer of the caller's, so the blocks are decoded where they
    // lie: the one-shot decoder, which also gives the whole destination, so that they are decoded
    // into where they go without passing through batches, and decompress_view_held, whose
    // buffer is `held`.
    bool in_place = false;
    std::uint8_t* destination = nullptr;
    std::size_t capacity = 0;
    // The owner's thread: the held buffer, and the input that the calls have taken.
    const std::uint8_t* held = nullptr;
    std::size_t held_size = 0;
    std::uint64_t taken = 0;

    // The parser, on the owner's thread in parse(): where it stands in the stream.
    frame_parser parser;
    bool frame_ended = false;          // a frame's end mark and checks have been read
    item* body = nullptr;              // the block whose bytes are being gathered
    std::uint64_t parsed_content = 0;  // content bytes of the blocks parsed so far (one-shot)
    frame_error parse_error = frame_error::none;  // the fault it found, given out in order
    std::uint64_t parse_detail = 0;

    // The owner's thread, for one call: the caller's input and output, for the blocks that
    // are decoded where they lie on one thread.
    const std::uint8_t* call_input = nullptr;
    std::uint8_t* call_start = nullptr;  // the output as the call gave it
    std::uint8_t* call_output = nullptr;
    std::size_t call_room = 0;

    // The ordered part of the jobs, on one worker at a time in the order of the batches: the
    // content size and check of the frame being decoded.
    std::uint8_t hash_flags = 0;
    std::uint64_t hash_content = 0;
    content_hash content;

    // The owner's thread, as batches are given out: the frame whose blocks are going out, the
    // view shown by the last view call (from the drain position on), and the stream's fault.
    std::uint8_t out_flags = 0;
    std::uint64_t out_content_size = 0;
    bool viewing = false;
    const std::uint8_t* view = nullptr;
    std::size_t view_size = 0;
    frame_error error = frame_error::none;
    std::uint64_t error_detail = 0;

    std::unique_ptr<worker_pool> pool;  // last, so that it stops before the batches go

    static void work(void* owner, std::size_t slot, void* scratch) noexcept;
    static void hash(void* owner, std::size_t slot) noexcept;
    bool can_fill() const { return submitted - drained < in_flight; }
    decompress_batch& filling() { return batch(submitted); }
    bool filling_has_items() { return can_fill() && !filling().items.empty(); }
    void submit();
    void fail(frame_error e, std::uint64_t detail = 0) {
        parse_error = e;
        parse_detail = detail;
        if (filling_has_items()) submit();
    }
    item* push(item::kind what);
    void parse(const std::uint8_t*& in, std::size_t& left, bool& progress);
    void start_block(const std::uint8_t* in, std::size_t left);
    bool take_body(const std::uint8_t*& in, std::size_t& left);
    // On one thread, whether the block whose first bytes are at `in` is better left to the next
    // call: this one has given output and has no room for the block.
    bool leave_for_room(const std::uint8_t* in, std::size_t left) const {
        if (threads > 1 || in_place || call_output == call_start || left == 0) return false;
        if (!block_flags_ok(in[0]) || left < block_header_size_of(in)) return false;
        return block_decompressed_size(in) > call_room;
    }
    bool drain(decompress_batch& b, std::uint8_t*& out, std::size_t& room, stream_result& r);
    bool pass(const item& it);
    bool show(decompress_batch& b);
    void release(std::size_t n);
    void run(const std::uint8_t* in, std::size_t left, std::uint8_t* out, std::size_t room,
             bool end, stream_result& r);
};

void frame_decompressor::state::work(void* owner, std::size_t slot, void* scratch) noexcept {
    auto& s = *static_cast<state*>(owner);
    decompress_batch& b = s.batches[slot];
    for (item& it : b.items) {
        if (it.what != item::kind::block || it.error != frame_error::none) continue;
        const std::uint8_t* block = it.in_place ? it.in_place : b.input.data.get() + it.in_offset;
        std::uint8_t* data = b.block_data(it);
        const std::int64_t got =
            decompress_block_checked(block, it.in_size, data, it.out_size, scratch);
        if (got != static_cast<std::int64_t>(it.out_size)) {
            it.error = frame_error::corrupt_block;
        } else if (it.has_block_check && XXH32(data, it.out_size, 0) != it.block_check) {
            it.error = frame_error::block_checksum;
        }
    }
}

// The content size and check see the blocks in order, on a worker.
void frame_decompressor::state::hash(void* owner, std::size_t slot) noexcept {
    auto& s = *static_cast<state*>(owner);
    decompress_batch& b = s.batches[slot];
    for (item& it : b.items) {
        switch (it.what) {
            case item::kind::frame_start:
                s.hash_flags = it.frame_flags;
                s.hash_content = 0;
                s.content.reset();
                break;
            case item::kind::block:
                if (it.error != frame_error::none) break;
                if (s.hash_flags & CONTENT_CHECKSUM)
                    s.content.update(b.block_data(it), it.out_size);
                s.hash_content += it.out_size;
                break;
            case item::kind::frame_end:
                it.content = s.hash_content;
                it.digest = s.content.digest();
                break;
        }
    }
}

void frame_decompressor::state::submit() {
    decompress_batch& b = filling();
    b.output.reserve(b.out_used);
    b.drain_item = b.drain_pos = 0;
    ++submitted;
    pool->submit(slot(submitted - 1));
}

item* frame_decompressor::state::push(item::kind what) {
    decompress_batch& b = filling();
    if (b.items.capacity() == 0) b.items.reserve(MAX_ITEMS);
    b.items.emplace_back();
    b.items.back().what = what;
    return &b.items.back();
}

// With the block header that the parser found: makes room for the block in a batch, or
// leaves everything as it is when no batch can take it yet.
void frame_decompressor::state::start_block(const std::uint8_t* in, std::size_t left) {
    const std::uint8_t* bytes = parser.block_header();
    const header& head = parser.head();
    const std::uint32_t compressed = block_compressed_size(bytes);
    const std::uint32_t decompressed = block_decompressed_size(bytes);
    const std::size_t whole = compressed + head.block_extra();
    if (!can_fill()) return;
    decompress_batch* b = &filling();
    if (!in_place && b->in_used + whole > b->input.capacity) {
        if (b->in_used > 0) {
            submit();
            if (!can_fill()) return;
            b = &filling();
        }
        b->input.reserve(
            std::max(BATCH_BYTES + compress_bound(head.block_size) + BLOCK_CHECK_SIZE, whole));
    }
    item* it = push(item::kind::block);
    it->number = parser.block_number();
    it->has_block_check = head.block_checksum();
    it->in_offset = b->in_used;
    it->in_size = compressed;
    it->out_offset = b->out_used;
    it->out_size = decompressed;
    const std::size_t header_bytes = block_header_size_of(bytes);
    if (in_place) {
        // The header came from this same call's input, just before `in`.
        it->in_place = in - header_bytes;
        // A block that does not fit is decoded aside as in streaming, so that a fault in it
        // comes before the lack of room, as it would there.
        // Once one block has not fit, parsed_content is past the capacity and none after it fits.
        if (destination != nullptr && parsed_content <= capacity &&
            decompressed <= capacity - parsed_content)
            it->out_place = destination + parsed_content;
        parsed_content += decompressed;
    } else if (threads <= 1 && in - call_input >= static_cast<std::ptrdiff_t>(header_bytes) &&
               left >= whole - header_bytes) {
        // On one thread, with the whole block in this call's input, it is decoded where it lies
        // before this call returns; and when nothing is waiting to be given out before it and
        // it fits, straight into the caller's output.
        it->in_place = in - header_bytes;
        if (drained == submitted && b->content == 0 && decompressed <= call_room)
            it->out_place = call_output;
    } else {
        std::memcpy(b->input.data.get() + b->in_used, bytes, header_bytes);
    }
    b->in_used += header_bytes;
    if (it->out_place == nullptr) b->out_used += decompressed;
    b->content += decompressed;
    body = it;
    parser.accept();
}

// Takes the bytes of the block being gathered; false while more must come.
bool frame_decompressor::state::take_body(const std::uint8_t*& in, std::size_t& left) {
    decompress_batch& b = filling();
    if (parser.body_left() > 0) {
        const std::size_t n = std::min(parser.body_left(), left);
        if (body->in_place == nullptr) copy_bytes(b.input.data.get() + b.in_used, in, n);
        b.in_used += n;
        in += n;
        left -= n;
        parser.pass(n);
        if (parser.body_left() > 0) return false;
    }
    if (parser.head().block_checksum())
        body->block_check = static_cast<std::uint32_t>(
            load_le(body->in_place ? body->in_place + body->in_size
                                   : b.input.data.get() + b.in_used - BLOCK_CHECK_SIZE,
                    4));
    // A block gathered across calls goes straight into the output when it can.
    if (threads <= 1 && !in_place && body->out_place == nullptr && drained == submitted &&
        b.content == body->out_size && body->out_size <= call_room) {
        body->out_place = call_output;
        b.out_used -= body->out_size;
    }
    body = nullptr;
    if (threads <= 1 || b.in_used >= BATCH_BYTES || b.content >= BATCH_BYTES ||
        b.items.size() >= MAX_ITEMS)
        submit();
    return true;
}

void frame_decompressor::state::parse(const std::uint8_t*& in, std::size_t& left, bool& progress) {
    while (parse_error == frame_error::none) {
        if (body != nullptr) {
            if (left == 0 && parser.body_left() > 0) return;
            progress = true;
            if (!take_body(in, left)) return;
            // On one thread the block is decoded: it is given out before the next block is
            // placed, so that the next one sees where the output stands.
            if (threads <= 1) return;
            continue;
        }
        // One frame asked for, and it is over, index and all: nothing more is taken.
        if (single_frame && frame_ended && parser.at_boundary()) return;
        if (parser.at_block_start() && leave_for_room(in, left)) return;
        const std::size_t before = left;
        const frame_parser::found what = parser.next(in, left);
        if (left != before) progress = true;
        switch (what) {
            case frame_parser::found::more:
                return;
            case frame_parser::found::fault:
                fail(parser.error(), parser.detail());
                return;
            case frame_parser::found::frame: {
                if (!can_fill()) return;  // the frame's first item needs a batch
                const header& head = parser.head();
                item* it = push(item::kind::frame_start);
                it->frame_flags = head.flags;
                it->content_size = head.content_size;
                in_flight =
                    std::min(batches.size(),
                             batches_in_flight(
                                 threads, 2 * BATCH_BYTES + 2 * compress_bound(head.block_size)));
                parser.accept();
                progress = true;
                break;
            }
            case frame_parser::found::block:
                start_block(in, left);
                if (body == nullptr) return;  // no batch free yet
                progress = true;
                break;
            case frame_parser::found::body:
                break;  // a block whose body is being gathered is taken above
            case frame_parser::found::skipped:
                progress = true;
                break;
            case frame_parser::found::frame_end: {
                if (!can_fill()) return;
                item* it = push(item::kind::frame_end);
                it->stored_check = parser.stored_check();
                if (filling().items.size() >= MAX_ITEMS) submit();
                parser.accept();
                frame_ended = true;
                progress = true;
                break;
            }
        }
    }
}

// Where an item gives no bytes: a frame's start, a frame's end and its checks, a block's fault.
// False on a fault.
bool frame_decompressor::state::pass(const item& it) {
    switch (it.what) {
        case item::kind::frame_start:
            out_flags = it.frame_flags;
            out_content_size = it.content_size;
            return true;
        case item::kind::block:
            if (it.error != frame_error::none) {
                error = it.error;
                error_detail = it.number;
                return false;
            }
            return true;
        case item::kind::frame_end:
            if ((out_flags & CONTENT_SIZE) && it.content != out_content_size) {
                error = frame_error::content_size;
                return false;
            }
            if ((out_flags & CONTENT_CHECKSUM) && it.digest != it.stored_check) {
                error = frame_error::content_checksum;
                return false;
            }
            return true;
    }
    return true;
}

bool frame_decompressor::state::drain(decompress_batch& b, std::uint8_t*& out, std::size_t& room,
                                      stream_result& r) {
    for (; b.drain_item < b.items.size(); ++b.drain_item, b.drain_pos = 0) {
        const item& it = b.items[b.drain_item];
        if (!pass(it)) return false;
        // A block all of which a view has released is passed over.
        if (it.what != item::kind::block || b.drain_pos == it.out_size) continue;
        if (room == 0) return false;
        const std::uint8_t* data = b.block_data(it);
        const std::size_t n = std::min<std::size_t>(it.out_size - b.drain_pos, room);
        // A block decoded into the caller's output is in its place already.
        if (data + b.drain_pos != out) std::memmove(out, data + b.drain_pos, n);
        out += n;
        room -= n;
        r.produced += n;
        b.drain_pos += n;
        if (b.drain_pos < it.out_size) return false;
    }
    b.clear();
    return true;
}

// Like drain, but shows the rest of the batch's blocks from the drain position where they lie,
// as far as they follow one another in memory and up to the next frame start or end, whose
// checks come only once the blocks before them are released. A fault comes once nothing before
// it is shown. False while bytes are shown or a fault stops it.
bool frame_decompressor::state::show(decompress_batch& b) {
    for (; b.drain_item < b.items.size(); ++b.drain_item, b.drain_pos = 0) {
        const item& it = b.items[b.drain_item];
        if (it.what != item::kind::block || it.error != frame_error::none ||
            b.drain_pos == it.out_size) {
            if (!pass(it)) return false;
            continue;
        }
        view = b.block_data(it) + b.drain_pos;
        view_size = it.out_size - b.drain_pos;
        for (std::size_t next = b.drain_item + 1; next < b.items.size(); ++next) {
            const item& more = b.items[next];
            if (more.what != item::kind::block || more.error != frame_error::none) break;
            if (b.block_data(more) != view + view_size) break;
            view_size += more.out_size;
        }
        return false;
    }
    b.clear();
    return true;
}

// Moves the drain position `n` bytes on through the blocks shown, n <= view_size.
void frame_decompressor::state::release(std::size_t n) {
    decompress_batch& b = batch(drained);
    view += n;
    view_size -= n;
    while (n > 0) {
        const item& it = b.items[b.drain_item];
        const std::size_t rest = it.out_size - b.drain_pos;
        if (rest == 0) {
            ++b.drain_item;
            b.drain_pos = 0;
            continue;
        }
        const std::size_t k = std::min(n, rest);
        b.drain_pos += k;
        n -= k;
    }
}

void frame_decompressor::state::run(const std::uint8_t* in, std::size_t left, std::uint8_t* out,
                                    std::size_t room, bool end, stream_result& r) {
    const std::size_t given = left;
    call_input = in;
    call_start = out;
    for (;;) {
        bool progress = false;
        bool out_full = false;
        while (drained < submitted && pool->done(slot(drained))) {
            if (viewing ? !show(batch(drained)) : !drain(batch(drained), out, room, r)) {
                out_full = true;
                break;
            }
            ++drained;
            progress = true;
        }
        if (error != frame_error::none) break;
        if (parse_error == frame_error::none) {
            call_output = out;
            call_room = room;
            parse(in, left, progress);
        } else if (drained == submitted && !filling_has_items()) {
            error = parse_error;
            error_detail = parse_detail;
            break;
        }
        const bool between = parser.between();
        const bool at_boundary = parser.at_boundary();
        if (end && left == 0 && parse_error == frame_error::none && !at_boundary &&
            parser.hint() > 0) {
            // A block cut short goes nowhere; the blocks before it are still given out.
            if (body != nullptr) {
                decompress_batch& b = filling();
                b.in_used = body->in_offset;
                b.out_used = body->out_offset;
                b.content -= body->out_size;
                if (in_place) parsed_content -= body->out_size;
                b.items.pop_back();
                body = nullptr;
            }
            fail(frame_error::truncated);
            progress = true;
        }
        // A frame's end is verified without waiting for more input; the last input, a fault
        // found by the parser, and input that runs out between blocks (where a writer may have
        // flushed) give out whatever is gathered.
        const bool between_blocks = left == 0 && parser.at_block_start();
        if ((between || between_blocks || (end && left == 0) ||
             parse_error != frame_error::none) &&
            filling_has_items()) {
            submit();
            progress = true;
        }
        const bool idle = drained == submitted && !filling_has_items();
        // One frame asked for: skippable frames before it do not end the stream, unless the
        // input ends after them.
        const bool frame_over = !single_frame || frame_ended || (end && left == 0);
        if (idle && parse_error == frame_error::none && at_boundary && parser.seen() && frame_over)
            r.done = true;
        if (end && left == 0 && idle && parse_error == frame_error::none) {
            error = parser.end();
            break;
        }
        if (out_full) {
            r.hint = 0;
            break;
        }
        if (progress) continue;
        // A call without input waits for the oldest batch rather than return with nothing:
        // the caller has no more to give yet (say after the writer's flush) and wants what is
        // decoded; a call with input returns, so that it can bring more.
        const bool waiting_caller = given == 0 && r.produced == 0;
        if (drained < submitted &&
            (left > 0 || end || waiting_caller || parse_error != frame_error::none)) {
            pool->wait(slot(drained));
            continue;
        }
        r.hint = left > 0 ? 0 : parser.hint();
        break;
    }
    r.consumed = given - left;
}

frame_result decompress_frame(const void* source, std::size_t size, void* destination,
                              std::size_t capacity, unsigned threads) noexcept {
    decompress_options options;
    options.threads = threads;
    return decompress_frame(source, size, destination, capacity, options, nullptr);
}

frame_result decompress_frame(const void* source, std::size_t size, void* destination,
                              std::size_t capacity, const decompress_options& options,
                              std::size_t* consumed) noexcept {
    if (consumed != nullptr) *consumed = 0;
    frame_decompressor decompressor;
    frame_result r = decompressor.start(options);
    if (!r.ok()) return r;
    auto& s = *decompressor.state_;
    s.in_place = true;
    s.destination = static_cast<std::uint8_t*>(destination);
    s.capacity = capacity;
    const stream_result got = decompressor.decompress(source, size, destination, capacity, true);
    if (!got.ok()) return failure(got.error, got.detail);
    if (!got.done || (!options.single_frame && got.consumed < size))
        return failure(frame_error::destination_too_small);
    if (consumed != nullptr) *consumed = got.consumed;
    r.size = got.produced;
    return r;
}

frame_decompressor::frame_decompressor() noexcept = default;
frame_decompressor::~frame_decompressor() = default;
frame_decompressor::frame_decompressor(frame_decompressor&&) noexcept = default;
frame_decompressor& frame_decompressor::operator=(frame_decompressor&&) noexcept = default;

frame_result frame_decompressor::start(unsigned threads) noexcept {
    decompress_options options;
    options.threads = threads;
    return start(options);
}

frame_result frame_decompressor::start(const decompress_options& options) noexcept {
    const unsigned threads = options.threads;
    if (threads > 4096) return failure(frame_error::bad_argument);
    const bool failed = out_of_memory_in([&] {
        if (!state_) state_ = std::make_unique<state>();
        state& s = *state_;
        const unsigned count = thread_count(threads);
        const std::size_t ring = batches_in_flight(count, 0);
        s.prepare(s.pool, count, ring, DECOMPRESS_SCRATCH_SIZE, &state::work, &state::hash, &s);
        for (auto& b : s.batches) b.clear();
        s.threads = count;
        s.in_flight = std::min(ring, batches_in_flight(count, 4 * BATCH_BYTES));
        s.parser = frame_parser{};
        s.frame_ended = false;
        s.single_frame = options.single_frame;
        s.in_place = false;
        s.destination = nullptr;
        s.capacity = 0;
        s.held = nullptr;
        s.held_size = 0;
        s.taken = 0;
        s.parsed_content = 0;
        s.body = nullptr;
        s.parse_error = s.error = frame_error::none;
        s.parse_detail = s.error_detail = 0;
        s.viewing = false;
        s.view = nullptr;
        s.view_size = 0;
    });
    if (failed) {
        state_.reset();
        return failure(frame_error::out_of_memory);
    }
    return {};
}

stream_result frame_decompressor::decompress(const void* input, std::size_t input_size,
                                             void* output, std::size_t output_capacity,
                                             bool end) noexcept {
    return call(input, input_size, output, output_capacity, end, false);
}

stream_result frame_decompressor::decompress_view(const void* input, std::size_t input_size,
                                                  bool end,
                                                  std::span<const std::uint8_t>& view) noexcept {
    stream_result r = call(input, input_size, nullptr, 0, end, true);
    view = state_ && r.ok() ? std::span<const std::uint8_t>(state_->view, state_->view_size)
                            : std::span<const std::uint8_t>();
    r.produced = view.size();
    return r;
}

stream_result frame_decompressor::decompress_view_held(const void* stream, std::size_t size,
                                                       std::span<const std::uint8_t>& view) noexcept {
    view = {};
    const auto* held = static_cast<const std::uint8_t*>(stream);
    if (state_ && !state_->in_place && state_->taken == 0) {
        state_->in_place = true;
        state_->held = held;
        state_->held_size = size;
    }
    if (!state_ || state_->held == nullptr || held != state_->held || size != state_->held_size) {
        if (state_ && state_->error == frame_error::none) state_->error = frame_error::bad_argument;
        return decompress_view(held, 0, true, view);
    }
    return decompress_view(held + state_->taken, size - state_->taken, true, view);
}

frame_result frame_decompressor::release(std::size_t size) noexcept {
    if (!state_ || size > state_->view_size) return failure(frame_error::bad_argument);
    state_->release(size);
    return {};
}

stream_result frame_decompressor::call(const void* input, std::size_t input_size, void* output,
                                       std::size_t output_capacity, bool end,
                                       bool viewing) noexcept {
    stream_result r;
    if (!state_ || !state_->pool) {
        r.error = frame_error::bad_argument;
        return r;
    }
    state& s = *state_;
    // Bytes shown and not released are given again, by this call whichever way it reads.
    s.viewing = viewing;
    s.view = nullptr;
    s.view_size = 0;
    // A held buffer is given on from where the calls have taken it, and only so.
    if (s.held != nullptr && (input != s.held + s.taken || input_size != s.held_size - s.taken) &&
        s.error == frame_error::none)
        s.error = frame_error::bad_argument;
    if (s.error == frame_error::none) {
        if (out_of_memory_in([&] {
                s.run(static_cast<const std::uint8_t*>(input), input_size,
                      static_cast<std::uint8_t*>(output), output_capacity, end, r);
            }))
            s.error = frame_error::out_of_memory;
    }
    s.taken += r.consumed;
    r.error = s.error;
    r.detail = s.error_detail;
    if (!r.ok()) {
        r.done = false;
        r.hint = 0;
    }
    return r;
}

}  // namespace slotpack
