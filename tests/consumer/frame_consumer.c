/* A C program outside the project that uses the installed frame library (and through it the
 * block library, threads and libxxhash): built by the packaging check as C alone. */
#include <slotpack/slotpack_frame.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Packs and unpacks one buffer, then compares versions. Exit code 2 means that memory ran out, 1
   that a check failed. */
int main(void) {
    enum { SIZE = 300000 };
    /* Static because 600000 bytes are a lot to ask of a stack. */
    static unsigned char data[SIZE], out[SIZE];
    slotpack_frame_options options;
    slotpack_frame_result packed, unpacked;
    unsigned char* frame;
    uint64_t bound;
    size_t i;
    /* The text has 21 characters without its terminator. The added i / 50000 goes from 0 to 5, so
       the pattern shifts every 50000 bytes. */
    for (i = 0; i < SIZE; ++i) data[i] = (unsigned char)("frames linked from C "[i % 21] + i / 50000);

    /* Must come before the two assignments, which override single fields of what it sets. */
    slotpack_frame_options_init(&options);
    options.threads = 2;
    options.seek_index = 1;
    /* Computed once the options are final, from the same ones that the compressor gets. */
    bound = slotpack_frame_bound(SIZE, &options);
    frame = malloc((size_t)bound);
    if (!frame) return 2;
    packed = slotpack_frame_compress(data, SIZE, frame, (size_t)bound, &options);
    unpacked = slotpack_frame_decompress(frame, (size_t)packed.size, out, SIZE, 2);
    if (packed.error != SLOTPACK_FRAME_ERROR_NONE || unpacked.error != SLOTPACK_FRAME_ERROR_NONE ||
        unpacked.size != SIZE || memcmp(out, data, SIZE) != 0) {
        fprintf(stderr, "C frame consumer: round trip failed\n");
        return 1;
    }
    /* The macro is fixed when this program is compiled, the function answers from the library
       linked in, so a mismatched install shows here. */
    if (strcmp(slotpack_frame_version(), SLOTPACK_VERSION_STRING) != 0) {
        fprintf(stderr, "C frame consumer: headers %s, library %s\n", SLOTPACK_VERSION_STRING,
                slotpack_frame_version());
        return 1;
    }
    printf("slotpack frame %s from C: %u bytes -> %llu bytes\n", slotpack_frame_version(),
           (unsigned)SIZE, (unsigned long long)packed.size);
    free(frame);
    return 0;
}
