// The slotpack HDF5 filter as a C program meets it: H5Pset_filter with the id and client data
// of <slotpack/hdf5_filter.h>, the plugin found through HDF5_PLUGIN_PATH.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <slotpack/frame.h>
#include <slotpack/hdf5_filter.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One row of the parameterised test. dims and chunk must have the same number of entries, since
// the rank is taken from dims alone and HDF5 reads that many values from both.
struct dataset_case {
    const char* name;
    hid_t type;  // a native type
    std::vector<hsize_t> dims, chunk;
    // May be empty. The test takes cd[1] as the block size in bytes, and a missing or zero value
    // as the default.
    std::vector<unsigned> cd;
};

void PrintTo(const dataset_case& c, std::ostream* out) { *out << c.name; }

// Values that compress somewhat: a slow ramp with a little noise, in the type's bytes.
std::vector<std::uint8_t> make_data(std::size_t elements, std::size_t element_size) {
    std::vector<std::uint8_t> out(elements * element_size);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < elements; ++i) {
        noise = noise * 1103515245u + 12345u;
        // The ramp climbs by one every 7 elements and the noise adds 0 to 3, so element 70 lies
        // between 10 and 13.
        const std::uint64_t value = i / 7 + ((noise >> 16) & 3);
        // Low byte first. The b % 8 keeps the shift below 64, from where it would be undefined;
        // floating types get these integer patterns too, which is enough as results are compared
        // as bytes.
        for (std::size_t b = 0; b < element_size; ++b)
            out[i * element_size + b] = static_cast<std::uint8_t>(value >> (8 * (b % 8)));
    }
    return out;
}

// Named after the process too, so that test runs at the same time keep to their own files.
std::string temp_file(const std::string& name) {
    return (std::filesystem::path(testing::TempDir()) /
            ("slotpack_h5_" + std::to_string(getpid()) + "_" + name + ".h5"))
        .string();
}

class H5Filter : public testing::TestWithParam<dataset_case> {
protected:
    // The tests provoke failures on purpose, so HDF5's automatic printing of its error stack is
    // turned off; the calls still return negative values.
    void SetUp() override { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }
};

TEST_P(H5Filter, WrittenAndReadBackThroughThePlugin) {
    const dataset_case& c = GetParam();
    ASSERT_GT(H5Zfilter_avail(SLOTPACK_HDF5_FILTER_ID), 0) << "HDF5_PLUGIN_PATH";
    const auto rank = static_cast<int>(c.dims.size());
    std::size_t elements = 1;
    for (hsize_t d : c.dims) elements *= d;
    const std::size_t element_size = H5Tget_size(c.type);
    const std::vector<std::uint8_t> data = make_data(elements, element_size);
    const std::string path = temp_file(c.name);

    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    hid_t space = H5Screate_simple(rank, c.dims.data(), nullptr);
    hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(dcpl, rank, c.chunk.data()), 0);
    // Mandatory means that a chunk the filter can't encode fails the write; an optional filter
    // would be skipped and the chunk stored without it.
    ASSERT_GE(H5Pset_filter(dcpl, SLOTPACK_HDF5_FILTER_ID, H5Z_FLAG_MANDATORY, c.cd.size(),
                            c.cd.data()),
              0);
    hid_t dset = H5Dcreate2(file, "x", c.type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(dset, 0);
    ASSERT_GE(H5Dwrite(dset, c.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()), 0);
    H5Dclose(dset);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(file);

    // Everything was closed first, so the read has to fetch and decode the chunks from the file
    // instead of finding them in the chunk cache. Opened for writing because damaged chunks are
    // stored further down.
    file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    dset = H5Dopen2(file, "x", H5P_DEFAULT);
    std::vector<std::uint8_t> back(data.size());
    ASSERT_GE(H5Dread(dset, c.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, back.data()), 0);
    EXPECT_EQ(back, data);

    // Every chunk is one whole frame, checked and of the chunk's full size.
    space = H5Dget_space(dset);
    hsize_t chunks = 0;
    ASSERT_GE(H5Dget_num_chunks(dset, space, &chunks), 0);
    // HDF5 stores chunks at the dataset's edge at full size too: 64 by 50 chunks of 2-byte
    // elements hold 6400 bytes each, even where the data end inside the chunk.
    std::size_t chunk_bytes = element_size;
    for (hsize_t d : c.chunk) chunk_bytes *= d;
    std::vector<hsize_t> offset(c.dims.size());
    std::vector<std::uint8_t> raw, content(chunk_bytes);
    for (hsize_t i = 0; i < chunks; ++i) {
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        ASSERT_GE(H5Dget_chunk_info(dset, space, i, offset.data(), &mask, &address, &size), 0);
        // The H5Dread_chunk call below passes no buffer size, so raw must first have the stored
        // size.
        raw.resize(size);
        std::uint32_t filters = 0;
        ASSERT_GE(H5Dread_chunk(dset, H5P_DEFAULT, offset.data(), &filters, raw.data()), 0);
        EXPECT_EQ(filters, 0u);
        slotpack::frame_header_info info;
        ASSERT_TRUE(slotpack::read_frame_header(raw.data(), raw.size(), info).ok());
        EXPECT_TRUE(info.content_size_known && info.content_checksum);
        EXPECT_EQ(info.content_size, chunk_bytes);
        const std::uint32_t block =
            c.cd.size() > 1 && c.cd[1] != 0 ? c.cd[1] : slotpack::FRAME_DEFAULT_BLOCK_SIZE;
        EXPECT_EQ(info.block_size, block);
        const auto r = slotpack::decompress_frame(raw.data(), raw.size(), content.data(),
                                                  content.size());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.size, chunk_bytes);
    }
    // The expected count rounds up in each dimension: 300 by 257 elements in 64 by 50 chunks give
    // 5 * 6 = 30.
    EXPECT_EQ(chunks, [&] {
        hsize_t n = 1;
        for (std::size_t d = 0; d < c.dims.size(); ++d) n *= (c.dims[d] + c.chunk[d] - 1) / c.chunk[d];
        return n;
    }());

    // A damaged chunk is a read error: every byte of the first chunk changed in turn would be
    // slow, so a byte of each part of the frame (header, block, end mark, checksum).
    unsigned mask = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    ASSERT_GE(H5Dget_chunk_info(dset, space, 0, offset.data(), &mask, &address, &size), 0);
    raw.resize(size);
    std::uint32_t filters = 0;
    ASSERT_GE(H5Dread_chunk(dset, H5P_DEFAULT, offset.data(), &filters, raw.data()), 0);
    const std::vector<std::uint8_t> good = raw;
    for (std::size_t at : {std::size_t{5}, std::size_t{20}, raw.size() / 2, raw.size() - 9,
                           raw.size() - 1}) {
        // Starts from the good frame each time, so that only one byte is wrong; XOR with a nonzero
        // value is sure to change it.
        raw = good;
        raw[at] ^= 0x21;
        // A direct chunk write bypasses the filters and stores the bytes as given. The filter mask
        // 0 says that no filter was skipped, so the next read hands the damaged frame to the
        // decoder.
        ASSERT_GE(H5Dwrite_chunk(dset, H5P_DEFAULT, 0, offset.data(), raw.size(), raw.data()), 0);
        EXPECT_LT(H5Dread(dset, c.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, back.data()), 0) << at;
    }
    // Cut short: also an error.
    ASSERT_GE(H5Dwrite_chunk(dset, H5P_DEFAULT, 0, offset.data(), good.size() - 3, good.data()),
              0);
    EXPECT_LT(H5Dread(dset, c.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, back.data()), 0);
    H5Sclose(space);
    H5Dclose(dset);
    H5Fclose(file);
    std::filesystem::remove(path);
}

// The client data range from no values to three. In i64_one_chunk the single chunk of 400000 bytes
// spans 7 blocks of 65536. The names that the lambda returns must be unique and hold only letters,
// digits and underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Datasets, H5Filter,
    testing::Values(
        dataset_case{"u8_1d", H5T_NATIVE_UINT8, {100000}, {4096}, {0, 0}},
        dataset_case{"i16_2d_edges", H5T_NATIVE_INT16, {300, 257}, {64, 50}, {}},
        dataset_case{"i32_3d", H5T_NATIVE_INT32, {20, 30, 40}, {5, 30, 8}, {0}},
        dataset_case{"i64_one_chunk", H5T_NATIVE_INT64, {50000}, {50000}, {0, 65536}},
        dataset_case{"f32_big_chunks", H5T_NATIVE_FLOAT, {1024, 1024}, {1024, 512}, {0, 65536}},
        dataset_case{"f64_level", H5T_NATIVE_DOUBLE, {200, 300}, {17, 33}, {3, 0}},
        dataset_case{"u16_level9_fast_decode", H5T_NATIVE_UINT16, {400, 400}, {100, 200},
                     {9, 65536, 1}}),
    [](const testing::TestParamInfo<dataset_case>& info) { return std::string(info.param.name); });

// Client data that the frame options do not take fail the write, not the later read.
TEST(H5FilterInfo, BadClientDataFailsTheWrite) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // A first value of 10, then two block sizes, 1000 and 134217728, on either side of the 65536
    // used above.
    for (const std::vector<unsigned>& cd : {std::vector<unsigned>{10}, {0, 1000}, {0, 1u << 27}}) {
        const std::string path = temp_file("bad");
        const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hsize_t dims[1] = {1000}, chunk[1] = {100};
        const hid_t space = H5Screate_simple(1, dims, nullptr);
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 1, chunk);
        H5Pset_filter(dcpl, SLOTPACK_HDF5_FILTER_ID, H5Z_FLAG_MANDATORY, cd.size(), cd.data());
        const hid_t dset =
            H5Dcreate2(file, "x", H5T_NATIVE_INT32, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        std::vector<std::int32_t> data(1000, 7);
        herr_t written = H5Dwrite(dset, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                  data.data());
        // HDF5 may keep the chunks in its cache until the file is flushed.
        if (written >= 0) written = H5Fflush(file, H5F_SCOPE_GLOBAL);
        EXPECT_LT(written, 0) << cd[0];
        H5Dclose(dset);
        H5Pclose(dcpl);
        H5Sclose(space);
        H5Fclose(file);
        std::filesystem::remove(path);
    }
}

TEST(H5FilterInfo, EncodesAndDecodes) {
    ASSERT_GT(H5Zfilter_avail(SLOTPACK_HDF5_FILTER_ID), 0) << "HDF5_PLUGIN_PATH";
    unsigned flags = 0;
    // The availability check comes first because it loads the plugin if needed; flags can be read
    // only for a registered filter.
    ASSERT_GE(H5Zget_filter_info(SLOTPACK_HDF5_FILTER_ID, &flags), 0);
    EXPECT_NE(flags & H5Z_FILTER_CONFIG_ENCODE_ENABLED, 0u);
    EXPECT_NE(flags & H5Z_FILTER_CONFIG_DECODE_ENABLED, 0u);
}

}  // namespace
