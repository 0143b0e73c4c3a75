// The check of a seek index against the frame it follows, for the frame parser, which reads a
// stream forward (for the streaming decompressor and the listing). The blocks' entries are hashed as the
// block headers come, the skippable frame's payload as it is passed over, and the verdict is
// given at its end: a seek index must follow a frame that calls for one directly, and its
// length, count, flags and check must be those of that frame's blocks.
#pragma once

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format.h"

namespace slotpack::frame_format {

class index_check {
public:
    index_check() noexcept { start_frame(); }

    // A frame header has been read: its blocks follow.
    void start_frame() noexcept {
        XXH32_reset(&derived_, 0);
        blocks_ = 0;
        expected_ = false;
    }
    void add_block(std::uint32_t compressed, std::uint32_t decompressed) noexcept {
        std::uint8_t entry[INDEX_ENTRY];
        write_index_entry(entry, compressed, decompressed);
        XXH32_update(&derived_, entry, INDEX_ENTRY);
        ++blocks_;
    }
    // The frame's end mark and checks have been read: the index it calls for is now known.
    void end_frame(std::uint8_t flags) noexcept {
        std::uint8_t tail[5];
        store_le(tail, blocks_, 4);
        tail[4] = flags;
        XXH32_update(&derived_, tail, 5);
        frame_flags_ = flags;
        expected_ = (flags & SEEK_INDEX) != 0;
    }
    // Whether the last thing read is the end of a frame whose seek index must come next.
    bool expected() const noexcept { return expected_; }
    // Whether a skippable frame that begins with these 4 magic bytes may come here: after a
    // frame that calls for an index, only an index may.
    bool kind_allowed(std::uint8_t kind) const noexcept { return !expected_ || kind == INDEX_KIND; }

    // A skippable frame of `kind` with a payload of `length` bytes begins.
    void start_skippable(std::uint8_t kind, std::uint32_t length) noexcept {
        follows_frame_ = expected_;
        expected_ = false;
        kind_ = kind;
        length_ = length;
        XXH32_reset(&stored_, 0);
    }
    // Whether every byte of the payload must be given to payload(); otherwise only the footer's
    // place, its last INDEX_FOOTER bytes, is looked at.
    bool needs_whole_payload() const noexcept { return kind_ == INDEX_KIND; }
    // Payload bytes from position `at`, in order (or only the footer's place, see above).
    void payload(std::uint32_t at, const std::uint8_t* bytes, std::size_t size) noexcept {
        const auto to = static_cast<std::uint32_t>(at + size);
        // The stored check covers all but the last 8 bytes.
        const std::uint32_t hashed_end = length_ >= 8 ? length_ - 8 : 0;
        if (kind_ == INDEX_KIND && at < hashed_end)
            XXH32_update(&stored_, bytes, std::min(to, hashed_end) - at);
        const std::uint32_t footer_start = length_ >= INDEX_FOOTER ? length_ - INDEX_FOOTER : 0;
        const std::uint32_t from = std::max(at, footer_start);
        if (from < to)
            std::copy(bytes + (from - at), bytes + size, footer_ + (from - footer_start));
    }
    // After the whole payload: false when the skippable frame is a seek index that does not
    // hold, or one where none may be. Any other skippable frame is passed over.
    bool end_skippable() const noexcept {
        index_footer f;
        const bool has_footer = length_ >= INDEX_FOOTER && read_index_footer(footer_, f);
        if (kind_ != INDEX_KIND && !has_footer) return true;
        if (kind_ != INDEX_KIND || !has_footer || !follows_frame_) return false;
        if ((length_ - INDEX_FOOTER) % INDEX_ENTRY != 0 ||
            f.entries != (length_ - INDEX_FOOTER) / INDEX_ENTRY || f.entries != blocks_ ||
            f.flags != frame_flags_)
            return false;
        return XXH32_digest(&stored_) == f.check && XXH32_digest(&derived_) == f.check;
    }

private:
    // The index that the frame's blocks call for, hashed as it would be written.
    XXH32_state_t derived_;
    std::uint64_t blocks_ = 0;
    std::uint8_t frame_flags_ = 0;
    bool expected_ = false;
    // The skippable frame being passed over.
    bool follows_frame_ = false;
    std::uint8_t kind_ = 0;
    std::uint32_t length_ = 0;
    XXH32_state_t stored_;
    std::uint8_t footer_[INDEX_FOOTER] = {};
};

}  // namespace slotpack::frame_format
