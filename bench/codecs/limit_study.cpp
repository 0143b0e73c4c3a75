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
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The compressor's side of the same work. Every entered position is looked up and entered in a
// table of 8-byte slots, the word and the position, as the compressor does; the old slots are
// summed so that the loads stay.
std::uint64_t look_up_all(const work& w, const std::uint8_t* data, std::uint8_t* table) {
    std::uint64_t sum = 0;
    for (const std::uint32_t q : w.entered) {
        const std::uint32_t word = fetch_word(data + q);
        std::uint8_t* const slot = table + std::size_t{8} * hash_word(word);
        sum += slotpack::fetch_double_word(slot);
        slotpack::store_double_word(slot, word | std::uint64_t{q} << 32);
    }
    return sum;
}

// Every item written as the compressor writes it, with the decisions known: literals copied,
// each match's length found by comparing the data 8 bytes at a time, a 2-byte token (runs, which
// are few, without their search). Returns the
// bytes written to `dst`, which needs room for the data plus 8 bytes.
std::size_t write_items(const work& w, const std::uint8_t* data, std::uint8_t* dst) {
    const std::uint8_t* literal = w.literals.data();
    std::uint8_t* d = dst;
    for (const item& it : w.items) {
        if (it.what == kind::literals) {
            std::memcpy(d, literal, it.length);
            literal += it.length;
            d += it.length;
            continue;
        }
        std::uint32_t length = 3;
        if (it.what == kind::match) {
            // As far as the data agrees, stopped at the item's length, which ends where the
            // compressor's search ended.
            length = 0;
            while (length < it.length) {
                const std::uint64_t diff =
                    slotpack::fetch_double_word(data + it.position + length) ^
                    slotpack::fetch_double_word(data + it.source + length);
                if (diff != 0) {
                    length += static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
                    break;
                }
                length += 8;
            }
        }
        slotpack::store_word(d, it.position ^ (std::min(length, it.length) << 4), 2);
        d += 2;
    }
    return static_cast<std::size_t>(d - dst);
}

// The timed loops run in rounds, each loop once a round, so that a slow moment of a shared
// machine falls on all of them alike; each figure is the median of 15 rounds.
struct timed_loop {
    std::string name;
    std::function<void()> run;
    std::vector<double> seconds;
};

void add_loop(std::vector<timed_loop>& loops, std::string name, std::function<void()> run) {
    loops.push_back({std::move(name), std::move(run), {}});
}

void time_in_rounds(std::vector<timed_loop>& loops) {
    for (int round = 0; round < 15; ++round) {
        for (timed_loop& loop : loops) {
            const auto start = std::chrono::steady_clock::now();
            loop.run();
            loop.seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
}

// MB/s of original bytes for the loop named `name`; 0 where there is none.
double megabytes_per_second(std::vector<timed_loop>& loops, const std::string& name, double size) {
    for (timed_loop& loop : loops) {
        if (loop.name != name) continue;
        std::sort(loop.seconds.begin(), loop.seconds.end());
        return size / loop.seconds[loop.seconds.size() / 2] / 1e6;
    }
    return 0;
}

// A codec's blocks of every input, with the room to compress and decode them again.
struct codec_run {
    std::unique_ptr<slotpack_bench::codec> c;
    std::vector<bytes> blocks, rooms, outs;
    slotpack_bench::item_count count;  // read from LZ4 and Snappy blocks
};

// Compresses every input with the codec named `name` and decodes it again, comparing the bytes
// with the input; the items counted in LZ4 and Snappy blocks must add up to the data's size.
// Empty where the build lacks the codec.
std::unique_ptr<codec_run> prepare_codec(const std::string& name, const std::vector<bytes>& data) {
    auto run = std::make_unique<codec_run>();
    for (auto& c : slotpack_bench::all_codecs()) {
        if (c->name() == name) run->c = std::move(c);
    }
    if (!run->c) return nullptr;
    slotpack_bench::codec& c = *run->c;
    for (const bytes& d : data) {
        bytes block(c.bound(d.size()));
        block.resize(c.compress(d.data(), d.size(), block.data(), block.size()));
        slotpack_bench::item_count count;
        if (name == "lz4") count = slotpack_bench::lz4_items(block.data(), block.size());
        if (name == "snappy") count = slotpack_bench::snappy_items(block.data(), block.size());
        if (name != "slotpack" && count.literal_bytes + count.copied_bytes != d.size()) {
            std::fprintf(stderr, "slotpack-limit: the items counted in a %s block do not add up\n",
                         name.c_str());
            std::exit(1);
        }
        run->count.copies += count.copies;
        run->count.literal_stretches += count.literal_stretches;
        run->count.literal_bytes += count.literal_bytes;
        bytes out(d.size());
        if (!c.decompress(block.data(), block.size(), out.data(), d.size()) || out != d) {
            std::fprintf(stderr, "slotpack-limit: %s does not decode its own block\n",
                         name.c_str());
            std::exit(1);
        }
        run->rooms.emplace_back(c.bound(d.size()));
        run->outs.push_back(std::move(out));
        run->blocks.push_back(std::move(block));
    }
    return run;
}

// Adds the codec's compression and decompression of every input to the timed loops.
void add_codec_loops(std::vector<timed_loop>& loops, codec_run& run,
                     const std::vector<bytes>& data) {
    const std::string name = run.c->name();
    add_loop(loops, name + " compress", [&run, &data] {
        for (std::size_t i = 0; i < data.size(); ++i) {
            run.c->compress(data[i].data(), data[i].size(), run.rooms[i].data(),
                            run.rooms[i].size());
        }
    });
    add_loop(loops, name + " decompress", [&run, &data] {
        for (std::size_t i = 0; i < data.size(); ++i) {
            run.c->decompress(run.blocks[i].data(), run.blocks[i].size(), run.outs[i].data(),
                              data[i].size());
        }
    });
}

void print_items_header() {
    std::printf(
        "\n| codec | ratio | copies per KiB | literal stretches per KiB | literal bytes | "
        "decompress MB/s | ns per copy | compress MB/s | ns per literal byte or copy |\n"
        "|:--|--:|--:|--:|--:|--:|--:|--:|--:|\n");
}

// One row: the counts per KiB of original data, and each direction's time per item.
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

    std::size_t stretches = 0, literal_bytes = 0;
    for (const work& w : works) {
        for (const item& it : w.items) stretches += it.what == kind::literals;
        literal_bytes += w.literals.size();
    }

    std::vector<std::unique_ptr<codec_run>> codecs;
    for (const char* name : {"slotpack", "lz4", "snappy"}) {
        if (auto run = prepare_codec(name, data)) codecs.push_back(std::move(run));
    }

    bytes table(slotpack::SLOT_COUNT * 4);
    bytes slots(slotpack::SLOT_COUNT * 8);
    bytes written(32);
    for (const bytes& d : data) written.resize(std::max(written.size(), d.size() + 8));
    std::uint64_t sink = 0;
    const auto each = [&](auto f) {
        return [&data, f] {
            for (std::size_t i = 0; i < data.size(); ++i) f(i);
        };
    };
    std::vector<timed_loop> loops;
    for (auto& run : codecs) add_codec_loops(loops, *run, data);
    add_loop(loops, "copy", each([&](std::size_t i) { copy_items(works[i], outs[i].data()); }));
    add_loop(loops, "enter",
             each([&](std::size_t i) { enter_all(works[i], outs[i].data(), table.data()); }));
    add_loop(loops, "copy and enter", each([&](std::size_t i) {
                 copy_items(works[i], outs[i].data());
                 enter_all(works[i], outs[i].data(), table.data());
             }));
    add_loop(loops, "memcpy", each([&](std::size_t i) {
                 std::memcpy(outs[i].data(), data[i].data(), data[i].size());
             }));
    add_loop(loops, "look up", each([&](std::size_t i) {
                 sink += look_up_all(works[i], data[i].data(), slots.data());
             }));
    add_loop(loops, "write", each([&](std::size_t i) {
                 sink += write_items(works[i], data[i].data(), written.data());
             }));
    add_loop(loops, "look up and write", each([&](std::size_t i) {
                 sink += look_up_all(works[i], data[i].data(), slots.data());
                 sink += write_items(works[i], data[i].data(), written.data());
             }));
    time_in_rounds(loops);
    const auto speed = [&](const std::string& name) {
        return megabytes_per_second(loops, name, total);
    };

    std::printf("%zu inputs, %.0f bytes, %zu tokens, %zu positions entered\n", data.size(), total,
                tokens, entered);
    std::printf(
        "decoder MB/s: decompress_block %.0f | items copied %.0f | positions entered %.0f | "
        "both %.0f | memcpy %.0f\n",
        speed("slotpack decompress"), speed("copy"), speed("enter"), speed("copy and enter"),
        speed("memcpy"));
    std::printf(
        "compressor MB/s: compress_block %.0f | positions looked up and entered %.0f | items "
        "written %.0f | both %.0f\n",
        speed("slotpack compress"), speed("look up"), speed("write"), speed("look up and write"));
    // The sum is used, so that the compiler keeps the slot loads that make it.
    if (sink == 1) std::puts("");

    print_items_header();
    for (auto& run : codecs) {
        const std::string name = run->c->name();
        // slotpack's items come from the reference decoder's lists.
        const slotpack_bench::item_count count =
            name == "slotpack" ? slotpack_bench::item_count{tokens, stretches, literal_bytes, 0}
                               : run->count;
        print_items(name.c_str(), run->blocks, count, speed(name + " decompress"),
                    speed(name + " compress"), total);
    }
    return 0;
}
