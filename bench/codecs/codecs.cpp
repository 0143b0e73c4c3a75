// The codec table: memcpy and slotpack always, each peer when its library was found.
#include "codec.h"

namespace slotpack_bench {

codec_list all_codecs() {
    codec_list list;
    // A peer whose library fails to start up is left out.
    const auto add = [&list](std::unique_ptr<codec> c) {
        if (c) list.push_back(std::move(c));
    };
    add(make_memcpy_codec());
    add(make_slotpack_codec(false));
    add(make_slotpack_codec(true));
    for (int level = 2; level <= 9; ++level) add(make_slotpack_codec(false, level));
    for (int level = 1; level <= 9; ++level) add(make_slotpack_codec(false, level, true));
#ifdef SLOTPACK_BENCH_LZ4
    add(make_lz4_codec(1));
    add(make_lz4_codec(8));
    add(make_lz4hc_codec(9));
#endif
#ifdef SLOTPACK_BENCH_SNAPPY
    add(make_snappy_codec());
#endif
#ifdef SLOTPACK_BENCH_LZO
    add(make_lzo_codec());
#endif
#ifdef SLOTPACK_BENCH_ZSTD
    add(make_zstd_codec(1));
#endif
    return list;
}

std::vector<std::string> missing_codecs() {
    std::vector<std::string> missing;
#ifndef SLOTPACK_BENCH_LZ4
    missing.emplace_back("LZ4 (liblz4-dev)");
#endif
#ifndef SLOTPACK_BENCH_SNAPPY
    missing.emplace_back("Snappy (libsnappy-dev)");
#endif
#ifndef SLOTPACK_BENCH_LZO
    missing.emplace_back("LZO (liblzo2-dev)");
#endif
#ifndef SLOTPACK_BENCH_ZSTD
    missing.emplace_back("zstd (libzstd-dev)");
#endif
    return missing;
}

}  // namespace slotpack_bench
