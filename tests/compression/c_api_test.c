/* The C entry points, compiled as C: the header must be valid C, and a buffer must come back
 * through slotpack_compress_block and both decoders. */
#include <slotpack/slotpack.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compresses one generated buffer through the C functions, decodes it with both decoders and
   compares the result with the source, next to checks of the constants, the header readers and the
   error codes. The checks share one block buffer and run in order: those on the default block must
   come before slotpack_compress_block_level writes over it. A failed check only raises this
   counter, which main turns into the exit status at the end. */
static int failures = 0;

/* The do-while makes the body one statement, so that CHECK(x); also fits under an if with an else.
   The run goes on after a failure. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    /* An enum constant is a constant expression in C, which the sizes of the static arrays need; a
       const variable is not. */
    enum { SIZE = 100000 };
    static unsigned char source[SIZE];
    static unsigned char out[SIZE];
    static unsigned char small_room[SLOTPACK_COMPRESS_BOUND(10)];
    unsigned char* block;
    void* cscratch;
    void* dscratch;
    uint32_t block_size;
    uint32_t i;
    uint32_t state = 12345;

    /* Text-like data with some noise, so that the block has literals, matches and runs. */
    for (i = 0; i < SIZE; ++i) {
        state = state * 1103515245u + 12345u;
        /* The first 100 of every 1000 bytes are spaces; the others cycle through a 15-byte text.
           Where the top four bits of state are 0, about one byte in 16, the lowest bit is flipped. */
        source[i] = (i % 1000 < 100)
                        ? (unsigned char)' '
                        : (unsigned char)("slot block run "[i % 15] ^ ((state >> 28) == 0));
    }

    /* The library that runs is the one whose headers this was compiled with. */
    CHECK(strcmp(slotpack_version(), SLOTPACK_VERSION_STRING) == 0);
    CHECK(slotpack_version_number() == SLOTPACK_VERSION_NUMBER);

    CHECK(slotpack_block_setting(1) == SLOTPACK_COMPRESS_SCRATCH_SIZE);
    CHECK(slotpack_block_setting(2) == SLOTPACK_DECOMPRESS_SCRATCH_SIZE);
    CHECK(slotpack_block_setting(10) == -1);
    CHECK(slotpack_compress_bound(SIZE) == SIZE + 243);
    /* The bound is header, data and 234: 3 + 234 = 237 up to 215 bytes, 9 + 234 = 243 above that. */
    CHECK(slotpack_compress_bound(215) == 215 + 237);
    CHECK(SLOTPACK_COMPRESS_BOUND(SIZE) == slotpack_compress_bound(SIZE));
    CHECK(sizeof small_room == 10 + 237);

    block = malloc(slotpack_compress_bound(SIZE));
    cscratch = malloc(SLOTPACK_COMPRESS_SCRATCH_SIZE);
    dscratch = malloc(SLOTPACK_DECOMPRESS_SCRATCH_SIZE);
    /* Exit status 2 tells a failed allocation from failed checks, which give 1. */
    if (!block || !cscratch || !dscratch) return 2;

    block_size = slotpack_compress_block(source, block, SIZE, cscratch);
    CHECK(block_size > 9 && block_size < SIZE);
    CHECK(block[0] ==
          (SLOTPACK_BLOCK_MARKER | SLOTPACK_BLOCK_LONG_HEADER | SLOTPACK_BLOCK_COMPRESSED));
    CHECK(slotpack_block_header_size_of(block) == 9);
    CHECK(slotpack_block_compressed_size(block) == block_size);
    CHECK(slotpack_block_decompressed_size(block) == SIZE);

    CHECK(slotpack_decompress_block(block, out, dscratch) == SIZE);
    CHECK(memcmp(out, source, SIZE) == 0);

    memset(out, 0, SIZE);
    CHECK(slotpack_decompress_block_checked(block, block_size, out, SIZE, dscratch) == SIZE);
    CHECK(memcmp(out, source, SIZE) == 0);
    /* The buffer still holds the whole block; only the length passed in is one byte short of the
       size in the header. */
    CHECK(slotpack_decompress_block_checked(block, block_size - 1, out, SIZE, dscratch) ==
          SLOTPACK_BLOCK_ERROR_TRUNCATED);
    CHECK(slotpack_decompress_block_checked(block, block_size, out, SIZE - 1, dscratch) ==
          SLOTPACK_BLOCK_ERROR_DESTINATION_TOO_SMALL);

    /* Level 1 is the default writer's block; level 9 is smaller and decodes the same. */
    CHECK(slotpack_compress_block_level(source, block, SIZE, cscratch, SLOTPACK_DEFAULT_LEVEL, 0) ==
          block_size);
    {
        uint32_t level_size = slotpack_compress_block_level(source, block, SIZE, cscratch,
                                                            SLOTPACK_MAX_LEVEL,
                                                            SLOTPACK_COMPRESS_FAST_DECODE);
        CHECK(level_size > 9 && level_size <= slotpack_compress_bound(SIZE));
        memset(out, 0, SIZE);
        CHECK(slotpack_decompress_block_checked(block, level_size, out, SIZE, dscratch) == SIZE);
        CHECK(memcmp(out, source, SIZE) == 0);
        CHECK(slotpack_compress_block_level(source, block, SIZE, cscratch, 9, 2) == 0);
    }

    CHECK(slotpack_compress_block(source, block, 0, cscratch) == 0);
    /* The first 10 source bytes are equal spaces, yet they are stored as literals: a 3-byte
       header, a 4-byte control word and the 10 bytes, 17 in all. */
    CHECK(slotpack_compress_block(source, small_room, 10, cscratch) == 3 + 4 + 10);
    CHECK(slotpack_block_header_size_of(small_room) == 3);

    free(block);
    free(cscratch);
    free(dscratch);
    if (failures == 0)
        printf("C entry points: %u bytes -> %u bytes, round trip ok\n", (unsigned)SIZE,
               (unsigned)block_size);
    return failures == 0 ? 0 : 1;
}
