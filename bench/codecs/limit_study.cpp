// slotpack-limit: how far the decoder could go. For each input it compresses one block, lists
// the work that the format obliges a decoder to do (every item's bytes, every position to
// enter) with a plain reference decoder, and times loops that do only that work, beside
// decompress_block and memcpy. Median MB/s of original bytes over 15 runs, one core.
//
// Then the items that slotpack, LZ4 and Snappy give their decoders on the same inputs (copies
// and stretches of literals, counted in the blocks) beside each codec's speed in the same run:
// the time per copy tells how fast each decoder does its work, the counts how much work each
// format gives it.
//
//   slotpack-limit [--pin CPU] FILE_OR_FOLDER...
#include <slotpack/block.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "codec.h"
#include "format.h"
#include "items.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using slotpack::fetch_word;
using slotpack::hash_word;

enum class kind : std::uint8_t { literals, match, run };

struct item {
    std::uint32_t position;
    std::uint32_t length;
    std::uint32_t source;  // a match's source position, a run's byte value
    kind what;
};

// The obliged work of one block: its items in order, the literal bytes packed, and the
// positions that a decoder must enter, in order.
struct work {
    std::vector<item> items;
    bytes literals;
    std::vector<std::uint32_t> entered;
};

// A reference decoder, one byte at a time, that records the work instead of being fast.
work list_work(const std::uint8_t* payload, std::uint32_t n) {
    work w;
    if (n <= 4) return w;
    bytes out(n);
    std::vector<std::uint32_t> table(slotpack::SLOT_COUNT, 0);
    std::vector<bool> enterable(n, false);
    std::uint32_t next = 4;  // positions 0 to 3 are never entered
    const auto enter_up_to = [&](std::int64_t last) {
        for (; static_cast<std::int64_t>(next) <= last; ++next) {
            if (!enterable[next]) continue;
            table[hash_word(fetch_word(out.data() + next))] = next;
            w.entered.push_back(next);
        }
    };
    const std::uint8_t* in = payload;
    std::uint32_t op = 0;
    std::uint32_t control = 1;
    while (op < n) {
        if (control == 1) {
            control = fetch_word(in) | 0x80000000u;
            in += 4;
        }
        const bool token = (control & 1) != 0 && op < n - 6;
        control >>= 1;
        if (!token) {
            if (w.items.empty() || w.items.back().what != kind::literals ||
                w.items.back().position + w.items.back().length != op) {
                w.items.push_back({op, 0, 0, kind::literals});
            }
            ++w.items.back().length;
            w.literals.push_back(*in);
            out[op] = *in++;
            enterable[op] = op >= 4;
            ++op;
            continue;
        }
        const std::uint32_t t = fetch_word(in);
        std::uint32_t length;
        if ((t & 15) == 15) {
            length = (t >> 4) & 0xFFF;
            in += 3;
            if (length == 0) {
                length = fetch_word(in);
                in += 4;
            }
            std::memset(out.data() + op, static_cast<int>((t >> 16) & 0xFF), length);
            enter_up_to(std::int64_t{op} - 1);
            w.items.push_back({op, length, (t >> 16) & 0xFF, kind::run});
        } else {
            length = t & 15;
            in += 2;
            if (length == 0) {
                length = (t >> 16) & 0xFF;
                ++in;
                if (length == 0) {
                    length = fetch_word(in);
                    in += 4;
                }
            }
            enter_up_to(std::int64_t{op} - 3);
            const std::uint32_t source = table[(t >> 4) & 0xFFF];
            for (std::uint32_t i = 0; i < length; ++i) out[op + i] = out[source + i];
            enterable[op] = true;
            enter_up_to(op);
            w.items.push_back({op, length, source, kind::match});
        }
        next = op + length;
        op += length;
    }
    enter_up_to(std::int64_t{n} - 4);
    return w;
}

// Every item's bytes: literals 16 at a time from the packed bytes, matches 16 at a time
// stepping by the distance below 16, runs by memset. `out` has 32 bytes of room beyond.
void copy_items(const work& w, std::uint8_t* out) {
    const std::uint8_t* literal = w.literals.data();
    for (const item& it : w.items) {
        std::uint8_t* d = out + it.position;
        if (it.what == kind::literals) {
            std::memcpy(d, literal, it.length <= 16 ? 16 : it.length);
            literal += it.length;
        } else if (it.what == kind::match) {
            const std::uint8_t* s = out + it.source;
            const std::ptrdiff_t step = std::min<std::ptrdiff_t>(d - s, 16);
            std::uint8_t* const end = d + it.length;
            do {
                std::uint8_t piece[16];
                std::memcpy(piece, s, 16);
                std::memcpy(d, piece, 16);
                d += step;
                s += step;
            } while (d < end);
        } else {
            std::memset(d, static_cast<int>(it.source), it.length);
        }
    }
}

// Every position to enter: its slot number from the output, one 4-byte store.
void enter_all(const work& w, const std::uint8_t* out, std::uint8_t* table) {
    for (const std::uint32_t q : w.entered) {
        slotpack::store_word(table + std::size_t{4} * hash_word(fetch_word(out + q)), q);
    }
}

template <class F>
double median_megabytes_per_second(F&& run, double size) {
    std::vector<double> seconds;
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return size / seconds[seconds.size() / 2] / 1e6;
}

std::unique_ptr<slotpack_bench::codec> find_codec(const std::string& name) {
    for (auto& c : slotpack_bench::all_codecs()) {
        if (c->name() == name) return std::move(c);
    }
    return nullptr;
}

struct peer_run {
    std::vector<bytes> blocks;
    slotpack_bench::item_count count;
    double compress = 0;    // MB/s
    double decompress = 0;  // MB/s
};

// Compresses and decodes every input with `c`, timed as the loops above; the items counted in
// LZ4 and Snappy blocks. The decoded bytes are compared with the input.
peer_run run_peer(slotpack_bench::codec& c, const std::vector<bytes>& data) {
    peer_run run;
    double total = 0;
    std::vector<bytes> outs;
    for (const bytes& d : data) {
        bytes block(c.bound(d.size()));
        block.resize(c.compress(d.data(), d.size(), block.data(), block.size()));
        slotpack_bench::item_count count;
        if (c.name() == "lz4") count = slotpack_bench::lz4_items(block.data(), block.size());
        if (c.name() == "snappy") count = slotpack_bench::snappy_items(block.data(), block.size());
        if (c.name() != "slotpack" && count.literal_bytes + count.copied_bytes != d.size()) {
            std::fprintf(stderr, "slotpack-limit: the items counted in a %s block do not add up\n",
                         c.name().c_str());
            std::exit(1);
        }
        run.count.copies += count.copies;
        run.count.literal_stretches += count.literal_stretches;
        run.count.literal_bytes += count.literal_bytes;
        outs.emplace_back(d.size());
        if (!c.decompress(block.data(), block.size(), outs.back().data(), d.size()) ||
            outs.back() != d) {
            std::fprintf(stderr, "slotpack-limit: %s does not decode its own block\n",
                         c.name().c_str());
            std::exit(1);
        }
        run.blocks.push_back(std::move(block));
        total += static_cast<double>(d.size());
    }
    std::vector<bytes> scratch(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) scratch[i].resize(c.bound(data[i].size()));
    run.compress = median_megabytes_per_second(
        [&] {
            for (std::size_t i = 0; i < data.size(); ++i) {
                c.compress(data[i].data(), data[i].size(), scratch[i].data(), scratch[i].size());
            }
        },
        total);
    run.decompress = median_megabytes_per_second(
        [&] {
            for (std::size_t i = 0; i < data.size(); ++i) {
                c.decompress(run.blocks[i].data(), run.blocks[i].size(), outs[i].data(),
                             data[i].size());
            }
        },
        total);
    return run;
}

void print_items_header() {
    std::printf(
        "\n| codec | ratio | copies per KiB | literal stretches per KiB | literal bytes | "
        "decompress MB/s | ns per copy | compress MB/s | ns per literal byte or copy |\n"
        "|:--|--:|--:|--:|--:|--:|--:|--:|--:|\n");
}

void print_items(const char* name, const std::vector<bytes>& blocks,
                 const slotpack_bench::item_count& count, double decompress, double compress,
                 double total) {
    double compressed = 0;
    for (const bytes& b : blocks) compressed += static_cast<double>(b.size());
    const double kib = total / 1024;
    const auto copies = static_cast<double>(count.copies);
    const auto literal_bytes = static_cast<double>(count.literal_bytes);
    // Seconds for all the inputs, from MB/s of original bytes.
    const double decode_seconds = total / (decompress * 1e6);
    const double encode_seconds = total / (compress * 1e6);
    std::printf("| %s | %.1f%% | %.1f | %.1f | %.1f%% | %.0f | %.2f | %.0f | %.2f |\n", name,
                100 * compressed / total, copies / kib,
                static_cast<double>(count.literal_stretches) / kib, 100 * literal_bytes / total,
                decompress, 1e9 * decode_seconds / copies, compress,
                1e9 * encode_seconds / (copies + literal_bytes));
}

bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pin" && i + 1 < argc) {
#if defined(__linux__)
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(std::atoi(argv[++i]), &set);
            sched_setaffinity(0, sizeof set, &set);
#else
            ++i;
#endif
        } else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                    paths.push_back(entry.path());
                }
            }
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: slotpack-limit [--pin CPU] FILE_OR_FOLDER...\n");
        return 2;
    }
    std::sort(paths.begin(), paths.end());

    std::vector<bytes> data, blocks, outs;
    std::vector<work> works;
    bytes compress_scratch(slotpack::COMPRESS_SCRATCH_SIZE);
    bytes decompress_scratch(slotpack::DECOMPRESS_SCRATCH_SIZE);
    double total = 0;
    std::size_t tokens = 0, entered = 0;
    for (const auto& path : paths) {
        bytes d = read_file(path);
        if (d.empty() || d.size() > slotpack::MAX_BLOCK_SIZE) continue;
        const auto size = static_cast<std::uint32_t>(d.size());
        bytes block(slotpack::compress_bound(size));
        block.resize(
            slotpack::compress_block(d.data(), block.data(), size, compress_scratch.data()));
        work w;
        if (block[0] & slotpack::BLOCK_COMPRESSED) {
            w = list_work(block.data() + slotpack::block_header_size_of(block.data()), size);
        } else {
            w.items.push_back({0, size, 0, kind::literals});
            w.literals = d;
        }
        for (const item& it : w.items) tokens += it.what != kind::literals;
        entered += w.entered.size();
        total += static_cast<double>(size);
        outs.emplace_back(d.size() + 32);
        copy_items(w, outs.back().data());
        if (!std::equal(d.begin(), d.end(), outs.back().begin())) {
            std::fprintf(stderr, "slotpack-limit: reference decoder disagrees on %s\n",
                         path.string().c_str());
            return 1;
        }
        data.push_back(std::move(d));
        blocks.push_back(std::move(block));
        works.push_back(std::move(w));
    }

    bytes table(slotpack::SLOT_COUNT * 4);
    const auto each = [&](auto&& f) {
        return [&, f] {
            for (std::size_t i = 0; i < data.size(); ++i) f(i);
        };
    };
    const double decoder = median_megabytes_per_second(
        each([&](std::size_t i) {
            slotpack::decompress_block(blocks[i].data(), outs[i].data(), decompress_scratch.data());
        }),
        total);
    const double copy = median_megabytes_per_second(
        each([&](std::size_t i) { copy_items(works[i], outs[i].data()); }), total);
    const double enter = median_megabytes_per_second(
        each([&](std::size_t i) { enter_all(works[i], outs[i].data(), table.data()); }), total);
    const double both =
        median_megabytes_per_second(each([&](std::size_t i) {
                                        copy_items(works[i], outs[i].data());
                                        enter_all(works[i], outs[i].data(), table.data());
                                    }),
                                    total);
    const double plain = median_megabytes_per_second(
        each([&](std::size_t i) { std::memcpy(outs[i].data(), data[i].data(), data[i].size()); }),
        total);
    std::printf("%zu inputs, %.0f bytes, %zu tokens, %zu positions entered\n", data.size(), total,
                tokens, entered);
    std::printf(
        "MB/s: decompress_block %.0f | items copied %.0f | positions entered %.0f | "
        "both %.0f | memcpy %.0f\n",
        decoder, copy, enter, both, plain);

    std::size_t stretches = 0;
    for (const work& w : works) {
        for (const item& it : w.items) stretches += it.what == kind::literals;
    }
    print_items_header();
    std::size_t literal_bytes = 0;
    for (const work& w : works) literal_bytes += w.literals.size();
    // slotpack's items come from the reference decoder's lists; its decoder time from above.
    if (auto c = find_codec("slotpack")) {
        const peer_run run = run_peer(*c, data);
        print_items("slotpack", blocks, {tokens, stretches, literal_bytes, 0}, decoder,
                    run.compress, total);
    }
    for (const char* name : {"lz4", "snappy"}) {
        auto c = find_codec(name);
        if (!c) continue;
        peer_run run = run_peer(*c, data);
        print_items(name, run.blocks, run.count, run.decompress, run.compress, total);
    }
    return 0;
}
