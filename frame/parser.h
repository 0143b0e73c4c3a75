// The parser of the frame structure: frame headers, block headers, end marks, content checks,
// skippable frames and seek indexes (with their check against the frame before them). It is fed
// bytes in pieces of any size and says what it found. Block bodies are not its business: it says
// how many bytes of a block follow and the caller takes them (to decode) or passes over them (to
// list). So the streaming decompressor, which pushes its input pieces through it, and the walk
// over a file, which reads only what it asks for, give the same verdicts in the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format.h"
#include "index_check.h"

namespace slotpack::frame_format {

class frame_parser {
public:
    enum class found : std::uint8_t {
        more,       // every byte given is taken and more must come: hint() says how many
        frame,      // a frame header: head()
        block,      // a block header: block_header(), block_number(); its body follows
        body,       // body_left() bytes of the block (payload and check) are the caller's: pass()
        frame_end,  // the end mark and the content check: stored_check()
        skipped,    // the end of a skippable frame (or seek index) that holds
        fault,      // error(), detail(); it stays
    };

    // Takes bytes from `in` until it finds something. A frame, a block or a frame end is found
    // again, taking nothing, until accept(): a caller with no room for it yet can come back.
    found next(const std::uint8_t*& in, std::size_t& left) noexcept {
        if (pending_ != found::more) return pending_;
        for (;;) {
            switch (at_) {
                case phase::magic: {
                    if (left == 0) return found::more;
                    gather(in, left, 4);
                    if (std::memcmp(bytes_, MAGIC, std::min<std::size_t>(got_, 3)) != 0 ||
                        (got_ == 4 && !is_frame_magic(bytes_) && !is_skippable_magic(bytes_)))
                        return fail(index_.expected() ? frame_error::corrupt_index
                                    : seen_           ? frame_error::data_after_frames
                                                      : frame_error::not_a_frame);
                    if (got_ == 4 && !index_.kind_allowed(bytes_[3]))
                        return fail(frame_error::corrupt_index);
                    if (got_ < 4) return found::more;
                    seen_ = true;
                    at_ = is_frame_magic(bytes_) ? phase::header : phase::skip_length;
                    break;
                }
                case phase::header: {
                    // The flags tell the header's size; all of it comes before any check, so that
                    // a header cut short is a truncated frame whatever its bytes.
                    const std::size_t want =
                        got_ < HEADER_PREFIX ? HEADER_PREFIX : header_size(bytes_[5]);
                    if (got_ < want) {
                        if (left == 0) return found::more;
                        gather(in, left, want);
                        break;
                    }
                    if (const frame_result r = parse_header(bytes_, head_); !r.ok())
                        return fail(r.error, r.detail);
                    index_.start_frame();
                    block_number_ = 0;
                    content_ = 0;
                    got_ = 0;
                    at_ = phase::block_start;
                    return pending_ = found::frame;
                }
                case phase::block_start:
                    if (left == 0) return found::more;
                    gather(in, left, 1);
                    if (bytes_[0] == END_MARK) {
                        got_ = 0;
                        at_ = phase::content_check;
                        break;
                    }
                    if (!block_flags_ok(bytes_[0]))
                        return fail(frame_error::corrupt_block, block_number_ + 1);
                    ++block_number_;
                    at_ = phase::block_header;
                    break;
                case phase::block_header: {
                    const std::size_t want = block_header_size_of(bytes_);
                    if (got_ < want) {
                        if (left == 0) return found::more;
                        if (!gather(in, left, want)) break;
                    }
                    if (!block_shape_ok(bytes_, head_.block_size))
                        return fail(frame_error::corrupt_block, block_number_);
                    const std::uint32_t compressed = block_compressed_size(bytes_);
                    const std::uint32_t decompressed = block_decompressed_size(bytes_);
                    index_.add_block(compressed, decompressed);
                    content_ += decompressed;
                    body_left_ = compressed + head_.block_extra() - want;
                    // The header stays in bytes_ until the body begins.
                    got_ = 0;
                    at_ = body_left_ > 0 ? phase::body : phase::block_start;
                    return pending_ = found::block;
                }
                case phase::body:
                    if (body_left_ > 0) return found::body;
                    at_ = phase::block_start;
                    break;
                case phase::content_check: {
                    const std::size_t want = head_.content_checksum() ? CONTENT_CHECK_SIZE : 0;
                    if (got_ < want) {
                        if (left == 0) return found::more;
                        if (!gather(in, left, want)) break;
                    }
                    stored_check_ = want != 0 ? load_le(bytes_, 8) : 0;
                    index_.end_frame(head_.flags);
                    got_ = 0;
                    at_ = phase::magic;
                    return pending_ = found::frame_end;
                }
                case phase::skip_length:
                    if (left == 0) return found::more;
                    if (!gather(in, left, SKIPPABLE_HEADER)) break;
                    skip_length_ = static_cast<std::uint32_t>(load_le(bytes_ + 4, 4));
                    skip_pos_ = 0;
                    index_.start_skippable(bytes_[3], skip_length_);
                    at_ = phase::skip_payload;
                    if (skip_length_ == 0) return end_skippable();
                    break;
                case phase::skip_payload: {
                    if (left == 0) return found::more;
                    const auto n = static_cast<std::uint32_t>(
                        std::min<std::size_t>(skip_length_ - skip_pos_, left));
                    index_.payload(skip_pos_, in, n);
                    skip_pos_ += n;
                    in += n;
                    left -= n;
                    if (skip_pos_ == skip_length_) return end_skippable();
                    break;
                }
                case phase::fault:
                    return found::fault;
            }
        }
    }

    // The frame, block or frame end just found is dealt with.
    void accept() noexcept { pending_ = found::more; }

    // How many of the next bytes the parser need not see: the rest of a block's body, or the
    // part of a skippable frame's payload before its footer's place (all of a seek index is
    // hashed). pass() goes over them.
    std::size_t passable() const noexcept {
        if (pending_ != found::more) return 0;
        if (at_ == phase::body) return body_left_;
        if (at_ != phase::skip_payload || index_.needs_whole_payload()) return 0;
        const std::uint32_t footer = skip_length_ > INDEX_FOOTER
                                         ? skip_length_ - static_cast<std::uint32_t>(INDEX_FOOTER)
                                         : 0;
        return footer > skip_pos_ ? footer - skip_pos_ : 0;
    }
    // Goes over `n` <= passable() bytes.
    void pass(std::size_t n) noexcept {
        if (at_ == phase::body) {
            body_left_ -= n;
            if (body_left_ == 0) at_ = phase::block_start;
        } else {
            skip_pos_ += static_cast<std::uint32_t>(n);
        }
    }

    // How many bytes the next step needs: 0 while something found waits for accept().
    std::size_t hint() const noexcept {
        if (pending_ != found::more) return 0;
        switch (at_) {
            case phase::magic:
                return 4 - got_;
            case phase::header:
                return (got_ < HEADER_PREFIX ? HEADER_PREFIX : header_size(bytes_[5])) - got_;
            case phase::block_start:
                return 1;
            case phase::block_header:
                return block_header_size_of(bytes_) - got_;
            case phase::body:
                return body_left_ == 0 ? 1 : body_left_;
            case phase::content_check:
                return (head_.content_checksum() ? CONTENT_CHECK_SIZE : 0) - got_;
            case phase::skip_length:
                return SKIPPABLE_HEADER - got_;
            case phase::skip_payload:
                return skip_length_ - skip_pos_;
            case phase::fault:
                return 0;
        }
        return 1;
    }

    // Between frames, with nothing waiting for accept().
    bool between() const noexcept {
        return at_ == phase::magic && got_ == 0 && pending_ == found::more;
    }
    // Between frames where the stream may end: no seek index is owed.
    bool at_boundary() const noexcept { return between() && !index_.expected(); }
    // Before a block's first byte (or the end mark), none of it taken.
    bool at_block_start() const noexcept {
        return at_ == phase::block_start && got_ == 0 && pending_ == found::more;
    }
    // Whether any frame or skippable frame has begun.
    bool seen() const noexcept { return seen_; }
    // The verdict when the input ends here.
    frame_error end() const noexcept {
        if (at_ == phase::fault) return error_;
        if (!at_boundary()) return frame_error::truncated;
        return seen_ ? frame_error::none : frame_error::not_a_frame;
    }

    const header& head() const noexcept { return head_; }
    // The block header just found, valid until its body begins.
    const std::uint8_t* block_header() const noexcept { return bytes_; }
    // The block's number from 1 in its frame; at a frame's end, its count of blocks.
    std::uint64_t block_number() const noexcept { return block_number_; }
    std::size_t body_left() const noexcept { return body_left_; }
    // The decompressed sizes of the frame's blocks so far, as their headers state them.
    std::uint64_t frame_content() const noexcept { return content_; }
    std::uint64_t stored_check() const noexcept { return stored_check_; }
    frame_error error() const noexcept { return error_; }
    std::uint64_t detail() const noexcept { return detail_; }

private:
    enum class phase : std::uint8_t {
        magic,          // between frames
        header,         // a frame header after its magic
        block_start,    // a block's first byte, or the end mark
        block_header,   // the rest of a block header
        body,           // the rest of a block and its check, the caller's
        content_check,  // after the end mark
        skip_length,    // a skippable frame's length
        skip_payload,
        fault,
    };

    // Gathers bytes into bytes_ until `want` are there; false while more must come.
    bool gather(const std::uint8_t*& in, std::size_t& left, std::size_t want) noexcept {
        const std::size_t n = std::min(want - got_, left);
        copy_bytes(bytes_ + got_, in, n);
        got_ += n;
        in += n;
        left -= n;
        return got_ == want;
    }
    // At the end of a skippable frame's payload: a fault when it is a seek index that does not
    // hold, or one where none may be.
    found end_skippable() noexcept {
        at_ = phase::magic;
        got_ = 0;
        return index_.end_skippable() ? found::skipped : fail(frame_error::corrupt_index);
    }
    found fail(frame_error e, std::uint64_t detail = 0) noexcept {
        at_ = phase::fault;
        error_ = e;
        detail_ = detail;
        return pending_ = found::fault;
    }

    phase at_ = phase::magic;
    found pending_ = found::more;     // what was found and waits for accept(), or a fault
    std::uint8_t bytes_[HEADER_MAX];  // the header or check being gathered
    std::size_t got_ = 0;
    bool seen_ = false;
    header head_;
    std::uint64_t block_number_ = 0;
    std::uint64_t content_ = 0;
    std::size_t body_left_ = 0;
    std::uint64_t stored_check_ = 0;
    index_check index_;  // the seek index that the frame's blocks call for
    std::uint32_t skip_length_ = 0, skip_pos_ = 0;  // the skippable frame being passed over
    frame_error error_ = frame_error::none;
    std::uint64_t detail_ = 0;
};

}  // namespace slotpack::frame_format
