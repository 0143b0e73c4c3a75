/*
 * Runs each codec over the same blocks of one input and turns the outcome into one result per
 * codec. The blocks are laid out once, with compressed slots roomy enough for every codec that
 * accepts them, and each codec in turn overwrites the compressed and output slots. A codec must
 * pass an untimed round trip before its compression is timed, and its decompression is timed last,
 * on what compression left behind.
 */
#include "run.h"

#include <algorithm>
#include <cstring>

namespace slotpack_bench {

namespace {

// The blocks of one input, each in a slot of its own in each of the three regions.
class block_set {
public:
    // A block size of 0 makes the whole input one block; the max with 1 keeps the division defined
    // for an empty input, which gets no blocks. Otherwise the count rounds up: 10 bytes in blocks
    // of 4 give (10 + 3) / 4 = 3 blocks of 4, 4 and 2 bytes.
    block_set(const input& in, std::size_t block_size, std::size_t compressed_room,
              const placement& where)
        : size_(in.data.size()),
          block_size_(block_size == 0 ? std::max<std::size_t>(size_, 1) : block_size),
          count_((size_ + block_size_ - 1) / block_size_),
          room_(compressed_room),
          input_(count_, block_size_, where.input),
          compressed_(count_, room_, where.compressed),
          output_(count_, block_size_, where.output) {
        for (std::size_t i = 0; i < count_; ++i) {
            std::memcpy(input_.slot(i), in.data.data() + i * block_size_, length(i));
        }
    }

    std::size_t count() const { return count_; }
    // Needs i < count(), or the subtraction wraps around; only the last block can be shorter.
    std::size_t length(std::size_t i) const {
        return std::min(block_size_, size_ - i * block_size_);
    }
    std::size_t room() const { return room_; }
    std::uint8_t* input(std::size_t i) const { return input_.slot(i); }
    std::uint8_t* compressed(std::size_t i) const { return compressed_.slot(i); }
    std::uint8_t* output(std::size_t i) const { return output_.slot(i); }

    // Fills each output block with bytes that differ from the input's first byte, so that a
    // decoder that writes nothing cannot pass the comparison.
    void spoil_output() const {
        for (std::size_t i = 0; i < count_; ++i) {
            std::memset(output(i), input(i)[0] ^ 0xFF, length(i));
        }
    }

    bool output_matches() const {
        for (std::size_t i = 0; i < count_; ++i) {
            if (std::memcmp(output(i), input(i), length(i)) != 0) return false;
        }
        return true;
    }

private:
    // The declaration order matters: each initializer, down to the regions, reads members declared
    // above it.
    std::size_t size_;
    std::size_t block_size_;
    std::size_t count_;
    std::size_t room_;
    slot_region input_;
    slot_region compressed_;
    slot_region output_;
};

result measure_codec(codec& c, const block_set& blocks, const run_settings& settings) {
    result r;
    const std::size_t count = blocks.count();
    std::vector<std::size_t> sizes(count);
    const auto compress_pass = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            sizes[i] =
                c.compress(blocks.input(i), blocks.length(i), blocks.compressed(i), blocks.room());
        }
    };
    // Gathered with &= over all blocks, so one failure sticks until prepare_decode resets it.
    bool decoded = true;
    const auto decompress_pass = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            decoded &=
                c.decompress(blocks.compressed(i), sizes[i], blocks.output(i), blocks.length(i));
        }
    };
    const auto prepare_decode = [&] {
        blocks.spoil_output();
        decoded = true;
    };
    const auto check_decode = [&] { return decoded && blocks.output_matches(); };

    // One untimed round trip first, so that a broken codec is named before any timing.
    compress_pass();
    // A copy, because every later compress_pass overwrites sizes.
    const std::vector<std::size_t> reference = sizes;
    // A size of 0 from any block counts as a failed compression.
    if (std::find(sizes.begin(), sizes.end(), std::size_t{0}) != sizes.end()) {
        r.status = outcome::failed;
        r.note = "compression failed";
        return r;
    }
    prepare_decode();
    decompress_pass();
    if (!check_decode()) {
        r.status = outcome::failed;
        r.note = "decoded output differs from the input";
        return r;
    }
    for (std::size_t s : reference) r.compressed += s;

    // The timed passes are checked by block sizes alone; their bytes are checked when they are
    // decoded below.
    r.compress = measure(
        compress_pass, settings, [] {}, [&] { return sizes == reference; });
    if (!r.compress.ok) {
        r.status = outcome::failed;
        r.note = "compressed size changed between runs";
        return r;
    }
    r.decompress = measure(decompress_pass, settings, prepare_decode, check_decode);
    if (!r.decompress.ok) {
        r.status = outcome::failed;
        r.note = "decoded output differs from the input";
    }
    return r;
}

}  // namespace

std::vector<result> run_input(const input& in, std::size_t block_size, const codec_list& codecs,
                              const placement& where, const run_settings& settings) {
    // The longest block that really occurs: an input of 10 bytes at block size 4096 gives 10, so a
    // codec isn't skipped for a length it never meets.
    const std::size_t largest =
        block_size == 0 ? in.data.size() : std::min(block_size, in.data.size());
    std::size_t room = 0;
    for (const auto& c : codecs) {
        // A codec that will be skipped is not asked for its bound and doesn't widen the slots.
        if (largest <= c->max_input()) room = std::max(room, c->bound(largest));
    }
    const block_set blocks(in, block_size, room, where);

    std::vector<result> results;
    for (const auto& c : codecs) {
        result r;
        if (largest > c->max_input()) {
            r.status = outcome::skipped;
            r.note = "block larger than the codec accepts";
        } else {
            r = measure_codec(*c, blocks, settings);
        }
        // Filled in after the measurement, whose assignment replaces the whole of r; skipped and
        // failed codecs get these fields too.
        r.input = in.name;
        r.block_size = block_size;
        r.codec = c->name();
        r.label = c->label();
        r.original = in.data.size();
        results.push_back(std::move(r));
    }
    return results;
}

}  // namespace slotpack_bench
