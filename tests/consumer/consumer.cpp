// A program outside the project that uses the installed library: it is built by the packaging
// check against an installed prefix, through the CMake package and through pkg-config.
#include <slotpack/block.h>
#include <slotpack/slotpack.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    std::vector<unsigned char> data(50000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>("installed and found "[i % 20] + (i / 5000));

    std::vector<unsigned char> cscratch(slotpack::block_setting(1));
    std::vector<unsigned char> dscratch(slotpack_block_setting(2));
    std::vector<unsigned char> block(
        slotpack::compress_bound(static_cast<std::uint32_t>(data.size())));
    const std::uint32_t size = slotpack::compress_block(
        data.data(), block.data(), static_cast<std::uint32_t>(data.size()), cscratch.data());
    std::vector<unsigned char> out(slotpack_block_decompressed_size(block.data()));
    const std::uint32_t n = slotpack::decompress_block(block.data(), out.data(), dscratch.data());
    if (std::strcmp(slotpack::version(), SLOTPACK_VERSION_STRING) != 0) {
        std::fprintf(stderr, "consumer: headers %s, library %s\n", SLOTPACK_VERSION_STRING,
                     slotpack::version());
        return 1;
    }
    if (size == 0 || n != data.size() || out != data) {
        std::fprintf(stderr, "consumer: round trip failed\n");
        return 1;
    }
    std::printf("slotpack %s: %zu bytes -> %u bytes\n", SLOTPACK_VERSION_STRING, data.size(), size);
    return 0;
}
