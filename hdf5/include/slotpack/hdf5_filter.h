/* The slotpack HDF5 filter: its id and its client data (cd_values), for programs that set it
 * with H5Pset_filter. The plugin (libh5slotpack.so) is found by HDF5 in its plugin folder or in
 * HDF5_PLUGIN_PATH; it needs nothing else from the program.
 *
 *     unsigned cd[SLOTPACK_HDF5_CD_COUNT] = {0, 0, 0};   level, block size, fast decode: defaults
 *     H5Pset_filter(dcpl, SLOTPACK_HDF5_FILTER_ID, H5Z_FLAG_MANDATORY, SLOTPACK_HDF5_CD_COUNT, cd);
 *
 * Each chunk is stored as one slotpack frame (docs/frame-format.md) with its content size and
 * its content checksum, so a chunk decodes on its own, with slotpack.decompress or the tool as
 * well, and a damaged chunk is a read error. */
#ifndef SLOTPACK_HDF5_FILTER_H
#define SLOTPACK_HDF5_FILTER_H

/* From the range 32768 to 65535 that HDF5 leaves to uses it does not register: the id is not
 * registered with The HDF Group, so a file written with it names the filter by this number
 * and the name "slotpack" only. */
#define SLOTPACK_HDF5_FILTER_ID 39507

/* cd_values[0]: the compression level, 1 (fastest) to 9 (smallest), or 0 for the default (1).
 * Every level gives frames that the same filter reads. */
#define SLOTPACK_HDF5_CD_LEVEL 0
#define SLOTPACK_HDF5_MAX_LEVEL 9
/* cd_values[1]: the block size in bytes, a power of 2 from 65536 to 67108864, or 0 for the
 * default (1 MiB); a chunk larger than a block is cut into blocks. */
#define SLOTPACK_HDF5_CD_BLOCK_SIZE 1
/* cd_values[2]: 1 to favour decoding speed over size at the levels above 1, else 0. */
#define SLOTPACK_HDF5_CD_FAST_DECODE 2
/* Fewer values are allowed: those left out take their defaults. Other values of a level or a
 * block size make the write fail. */
#define SLOTPACK_HDF5_CD_COUNT 3

#endif
