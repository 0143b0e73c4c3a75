/* A C program outside the project that uses the installed block library: it is built by the
 * packaging check against an installed prefix, through the CMake package and through
 * pkg-config, as C alone, so that a static library must bring what it needs from C++. */
#include <slotpack/slotpack.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    enum { SIZE = 50000 };
    static unsigned char data[SIZE], out[SIZE];
    unsigned char* block = malloc(slotpack_compress_bound(SIZE));
    void* cscratch = malloc(SLOTPACK_COMPRESS_SCRATCH_SIZE);
    void* dscratch = malloc(SLOTPACK_DECOMPRESS_SCRATCH_SIZE);
    uint32_t size, i;
    int64_t n;
    if (!block || !cscratch || !dscratch) return 2;
    for (i = 0; i < SIZE; ++i) data[i] = (unsigned char)("linked from C "[i % 14] + i / 5000);

    size = slotpack_compress_block(data, block, SIZE, cscratch);
    n = slotpack_decompress_block_checked(block, size, out, SIZE, dscratch);
    if (size == 0 || n != SIZE || memcmp(out, data, SIZE) != 0) {
        fprintf(stderr, "C consumer: round trip failed\n");
        return 1;
    }
    if (strcmp(slotpack_version(), SLOTPACK_VERSION_STRING) != 0) {
        fprintf(stderr, "C consumer: headers %s, library %s\n", SLOTPACK_VERSION_STRING,
                slotpack_version());
        return 1;
    }
    printf("slotpack %s from C: %u bytes -> %u bytes\n", slotpack_version(), (unsigned)SIZE,
           (unsigned)size);
    free(block);
    free(cscratch);
    free(dscratch);
    return 0;
}
