// Writes the seed corpora into the folder given as the argument:
//   data/NAME    the sample data, for round_trip and compress_bound;
//   blocks/NAME  the sample data compressed, then the capacity byte 128 (capacity exactly the
//                decompressed size), for decompress_checked; plus a stored block with a short
//                header, which compress_block never makes;
//   levels/NAME-L  the byte that chooses a level for the levels target, then the sample data:
//                levels 1, 3, 6 and 9, and 9 with fast decode (NAME-9f).
// The committed corpus in fuzz/corpus is this program's output.
#include <slotpack/block.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "data.h"
#include "files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    using slotpack::test::bytes;
    using slotpack::test::write_file;
    try {
        const fs::path root = argv[1];
        fs::create_directories(root / "data");
        fs::create_directories(root / "blocks");
        fs::create_directories(root / "levels");
        std::vector<std::uint8_t> scratch(slotpack::COMPRESS_SCRATCH_SIZE);
        for (const auto& [name, data] : slotpack::test::sample_data()) {
            const auto n = static_cast<std::uint32_t>(data.size());
            // Zero-filled: a block of up to 4 bytes has payload bytes that the writer leaves alone.
            bytes block(slotpack::compress_bound(n), 0);
            block.resize(slotpack::compress_block(data.data(), block.data(), n, scratch.data()));
            block.push_back(128);
            write_file(root / "data" / name, data);
            write_file(root / "blocks" / name, block);
            for (const int choice : {0, 2, 5, 8, 0x88}) {
                bytes seed{static_cast<std::uint8_t>(choice)};
                seed.insert(seed.end(), data.begin(), data.end());
                const std::string suffix =
                    std::to_string(1 + (choice & 15)) + ((choice & 0x80) != 0 ? "f" : "");
                write_file(root / "levels" / (name + "-" + suffix), seed);
            }
        }
        write_file(root / "blocks" / "stored_short",
                   {0x04, 0x08, 0x05, 'h', 'e', 'l', 'l', 'o', 128});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
