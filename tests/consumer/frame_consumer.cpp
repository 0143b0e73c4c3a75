// A program outside the project that uses the installed frame library: it is built by the
// packaging check against an installed prefix, through the CMake package and through pkg-config.
#include <slotpack/frame.h>
#include <slotpack/slotpack_frame.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    std::vector<unsigned char> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>("frames installed and found "[i % 27] + (i / 50000));

    slotpack::frame_options options;
    options.seek_index = true;
    options.threads = 2;
    std::vector<unsigned char> frame(slotpack::frame_bound(data.size(), options));
    const slotpack::frame_result packed =
        slotpack::compress_frame(data.data(), data.size(), frame.data(), frame.size(), options);
    std::vector<unsigned char> out(data.size());
    const slotpack_frame_result unpacked =
        slotpack_frame_decompress(frame.data(), packed.size, out.data(), out.size(), 2);
    if (std::string(slotpack::frame_version()) != SLOTPACK_VERSION_STRING) {
        std::fprintf(stderr, "frame consumer: headers %s, library %s\n", SLOTPACK_VERSION_STRING,
                     slotpack::frame_version());
        return 1;
    }
    if (!packed.ok() || unpacked.error != SLOTPACK_FRAME_ERROR_NONE || out != data) {
        std::fprintf(stderr, "frame consumer: round trip failed\n");
        return 1;
    }
    std::printf("slotpack frame %s: %zu bytes -> %llu bytes\n", SLOTPACK_VERSION_STRING,
                data.size(), static_cast<unsigned long long>(packed.size));
    return 0;
}
