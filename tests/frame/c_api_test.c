/* The frame library's C entry points, compiled as C: the header must be valid C, and data must
 * come back through one-shot, streaming and random access. */
#include <slotpack/slotpack_frame.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counted up by CHECK and read once at the end for the exit status, so a failed check doesn't stop
   the run and later parts still report their own results. */
static int failures = 0;

/* The do/while wrapper makes the macro one statement, so it can stand anywhere that a call
   followed by a semicolon can. The condition is evaluated exactly once, which lets calls with
   effects, such as starting a compressor, stand inside it. A failure is only recorded: code that
   can't go on needs its own break. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    /* An enum constant, because C wants a constant expression for the length of a static array and
       a const int isn't one. */
    enum { SIZE = 300000 };
    static unsigned char source[SIZE];
    /* Shared by all the decodes below, so what one of them leaves here is still present when the
       next begins. */
    static unsigned char out[SIZE];
    unsigned char *frame, *viewed;
    uint64_t bound;
    size_t i, frame_size = 0, viewed_size = 0, taken = 0, got = 0;
    uint32_t state = 12345;
    char message[64];
    slotpack_frame_options options;
    slotpack_frame_result r;
    slotpack_frame_stream_result s;
    slotpack_frame_compressor* compressor;
    slotpack_frame_decompressor* decompressor;
    slotpack_frame_index* index;
    slotpack_frame_header_info header;
    slotpack_frame_summary summary = SLOTPACK_FRAME_SUMMARY_INIT;

    for (i = 0; i < SIZE; ++i) {
        /* Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
           The top four bits are 0 about once in 16 steps, and that byte is then raised by one:
           repetitive text with scattered changes. The string has 19 characters, so the index never
           reaches its terminating zero. */
        state = state * 1103515245u + 12345u;
        source[i] = (unsigned char)("frames of slotpack "[i % 19] + ((state >> 28) == 0));
    }
    slotpack_frame_options_init(&options);
    CHECK(options.block_size == SLOTPACK_FRAME_DEFAULT_BLOCK_SIZE && options.content_checksum);
    options.block_size = SLOTPACK_FRAME_MIN_BLOCK_SIZE;
    options.seek_index = 1;
    options.threads = 2;
    /* The blocks at level 9 with fast decode: the frame decodes as any other. */
    CHECK(options.level == 1 && options.fast_decode == 0);
    options.level = 9;
    options.fast_decode = 1;
    /* Asked for only after the last option is set, since the bound is computed from the options.
       It sizes both frame buffers and limits the view loop. */
    bound = slotpack_frame_bound(SIZE, &options);
    frame = malloc((size_t)bound);
    CHECK(frame != NULL);

    /* Streaming compression in pieces of 1000 bytes into room of 700 bytes at a time. */
    compressor = slotpack_frame_compressor_create();
    CHECK(compressor != NULL);
    r = slotpack_frame_compressor_start(compressor, &options);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE);
    for (;;) {
        /* A call may take less than it is offered, so the piece and the end flag are worked out
           anew from what was really consumed. With 299500 bytes taken, the piece is 500 and the
           flag is set. Once all is taken, the piece is 0 and the flag stays set, and further calls
           only drain output until done. */
        size_t piece = SIZE - taken < 1000 ? SIZE - taken : 1000;
        s = slotpack_frame_compress_stream(compressor, source + taken, piece, frame + frame_size,
                                           700, taken + piece == SIZE);
        CHECK(s.error == SLOTPACK_FRAME_ERROR_NONE);
        /* CHECK only counts the failure; without this break a stream that keeps failing would loop
           forever. */
        if (s.error != SLOTPACK_FRAME_ERROR_NONE) break;
        taken += s.consumed;
        frame_size += s.produced;
        if (s.done) break;
    }

    /* The same frame through the view, in pieces of 1000 bytes, releasing at most 700 bytes of
     * each view. */
    CHECK(slotpack_frame_compressor_start(compressor, &options).error == SLOTPACK_FRAME_ERROR_NONE);
    /* A second buffer, so that the first frame stays intact for the comparison and for all the
       decoding that follows. */
    viewed = malloc((size_t)bound);
    CHECK(viewed != NULL);
    taken = 0;
    for (;;) {
        const uint8_t* view = NULL;
        size_t view_size = 0, piece = SIZE - taken < 1000 ? SIZE - taken : 1000;
        s = slotpack_frame_compress_view(compressor, source + taken, piece, taken + piece == SIZE,
                                         &view, &view_size);
        CHECK(s.error == SLOTPACK_FRAME_ERROR_NONE && s.produced == view_size);
        /* The whole view is measured against the bound before it is cut to 700 bytes, so the copy
           below stays inside the buffer. */
        if (s.error != SLOTPACK_FRAME_ERROR_NONE || viewed_size + view_size > bound) break;
        if (view_size > 700) view_size = 700;
        /* An empty view may leave the pointer null, and memcpy with a null pointer is undefined
           even for 0 bytes. */
        if (view_size > 0) memcpy(viewed + viewed_size, view, view_size);
        /* Released only after the copy, as the view is the compressor's memory. What isn't
           released must be offered again by the next call, or the frame would have gaps. */
        CHECK(slotpack_frame_compress_release(compressor, view_size).error ==
              SLOTPACK_FRAME_ERROR_NONE);
        taken += s.consumed;
        viewed_size += view_size;
        if (s.done) break;
    }
    /* Equal bytes show that the frame doesn't depend on how its output is fetched. It also needs
       done to be held back until the remaining view is at most 700 bytes, since the loop stops
       there. */
    CHECK(viewed_size == frame_size && memcmp(viewed, frame, frame_size) == 0);
    /* Everything has been released by now, so even one byte is more than the view holds. */
    CHECK(slotpack_frame_compress_release(compressor, 1).error == SLOTPACK_FRAME_ERROR_BAD_ARGUMENT);
    free(viewed);
    slotpack_frame_compressor_free(compressor);

    /* The header of a streamed frame: its options, no content size. */
    r = slotpack_frame_read_header(frame, frame_size, &header);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE && r.size == 8 && header.header_size == 8);
    CHECK(header.block_size == SLOTPACK_FRAME_MIN_BLOCK_SIZE && !header.content_size_known);
    CHECK(header.content_checksum && !header.block_checksums && header.seek_index);
    /* One byte less than the 8-byte header. */
    CHECK(slotpack_frame_read_header(frame, 7, &header).error == SLOTPACK_FRAME_ERROR_TRUNCATED);

    /* One-shot decoding, then streaming decoding one byte at a time. */
    r = slotpack_frame_decompress(frame, frame_size, out, SIZE, 1);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE && r.size == SIZE && memcmp(out, source, SIZE) == 0);
    decompressor = slotpack_frame_decompressor_create();
    CHECK(slotpack_frame_decompressor_start(decompressor, 3).error == SLOTPACK_FRAME_ERROR_NONE);
    /* Clears the result of the one-shot decode, which would otherwise let the comparison pass
       without any new output. */
    memset(out, 0, SIZE);
    taken = 0;
    for (;;) {
        /* The comparison serves as the input length: 1 while bytes are left, then 0. The end flag
           is set from the last byte on and stays set while the remaining output is drained. */
        s = slotpack_frame_decompress_stream(decompressor, frame + taken, taken < frame_size,
                                             out + got, SIZE - got, taken + 1 >= frame_size);
        CHECK(s.error == SLOTPACK_FRAME_ERROR_NONE);
        if (s.error != SLOTPACK_FRAME_ERROR_NONE) break;
        taken += s.consumed;
        got += s.produced;
        /* Both conditions are needed: done before the last input byte doesn't end the loop. */
        if (s.done && taken == frame_size) break;
    }
    CHECK(got == SIZE && memcmp(out, source, SIZE) == 0);

    /* Through the view, in pieces of 5000 bytes, releasing at most 3000 bytes of each view;
     * then a cut stream through the view is an error with an empty view. */
    CHECK(slotpack_frame_decompressor_start(decompressor, 2).error == SLOTPACK_FRAME_ERROR_NONE);
    memset(out, 0, SIZE);
    taken = got = 0;
    for (;;) {
        const uint8_t* view = NULL;
        size_t view_size = 0, piece = frame_size - taken < 5000 ? frame_size - taken : 5000;
        s = slotpack_frame_decompress_view(decompressor, frame + taken, piece,
                                           taken + piece == frame_size, &view, &view_size);
        CHECK(s.error == SLOTPACK_FRAME_ERROR_NONE && s.produced == view_size);
        if (s.error != SLOTPACK_FRAME_ERROR_NONE || got + view_size > SIZE) break;
        if (view_size > 3000) view_size = 3000;
        if (view_size > 0) memcpy(out + got, view, view_size);
        CHECK(slotpack_frame_decompress_release(decompressor, view_size).error ==
              SLOTPACK_FRAME_ERROR_NONE);
        taken += s.consumed;
        got += view_size;
        if (s.done && taken == frame_size) break;
    }
    CHECK(got == SIZE && memcmp(out, source, SIZE) == 0);
    CHECK(slotpack_frame_decompress_release(decompressor, 1).error ==
          SLOTPACK_FRAME_ERROR_BAD_ARGUMENT);
    CHECK(slotpack_frame_decompressor_start(decompressor, 1).error == SLOTPACK_FRAME_ERROR_NONE);
    taken = got = 0;
    for (;;) {
        const uint8_t* view = NULL;
        size_t view_size = 0;
        /* Offers all but the frame's last byte and always says that the input ends there. The loop
           has no exit on done, so it is the error that should end it. */
        s = slotpack_frame_decompress_view(decompressor, frame + taken, frame_size - 1 - taken, 1,
                                           &view, &view_size);
        if (s.error != SLOTPACK_FRAME_ERROR_NONE || got > SIZE) break;
        slotpack_frame_decompress_release(decompressor, view_size);
        taken += s.consumed;
        got += view_size;
    }
    /* The break comes before the counters move, so got holds only what successful calls gave. All
       SIZE bytes come out before the error, because the missing byte lies behind the content. */
    CHECK(s.error == SLOTPACK_FRAME_ERROR_TRUNCATED && s.produced == 0 && got == SIZE);
    slotpack_frame_decompressor_free(decompressor);

    /* Random access. */
    index = slotpack_frame_index_create();
    r = slotpack_frame_index_read_buffer(index, frame, frame_size);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE);
    slotpack_frame_index_summary(index, &summary);
    CHECK(summary.frames == 1 && summary.original == SIZE && summary.indexed == 1);
    r = slotpack_frame_decompress_range_buffer(index, frame, frame_size, 70000, 1000, out, 1000);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE && memcmp(out, source + 70000, 1000) == 0);
    /* Offsets count from 0, so SIZE is the first position past the end and even one byte there is
       refused. */
    r = slotpack_frame_decompress_range_buffer(index, frame, frame_size, SIZE, 1, out, 1);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_RANGE_PAST_END);
    slotpack_frame_index_free(index);

    /* The structs that carry their size: an older caller's shorter struct is refused below the
     * first version; a newer caller's longer one is read while its unknown fields are 0, and
     * only the fields that the library knows are written. */
    {
        /* Stands in for the struct of a newer caller: the known part comes first, so its address
           is also that of the whole, and its size member announces the greater length. */
        struct {
            slotpack_frame_options known;
            uint64_t newer_field;
        } longer;
        struct {
            slotpack_frame_summary known;
            uint64_t newer_field;
        } longer_summary;
        /* Must be set before the defaults are asked for, as the library learns from it how far the
           struct reaches. The 77 then has to become 0, which shows that the tail is cleared too. */
        longer.known.size = sizeof longer;
        longer.newer_field = 77;
        slotpack_frame_options_defaults(&longer.known);
        CHECK(longer.newer_field == 0 && longer.known.block_size == SLOTPACK_FRAME_DEFAULT_BLOCK_SIZE);
        compressor = slotpack_frame_compressor_create();
        CHECK(slotpack_frame_compressor_start(compressor, &longer.known).error ==
              SLOTPACK_FRAME_ERROR_NONE);
        longer.newer_field = 1;
        CHECK(slotpack_frame_compressor_start(compressor, &longer.known).error ==
              SLOTPACK_FRAME_ERROR_BAD_ARGUMENT);
        /* The bound has no error code to return, so 0 stands for refused options. */
        CHECK(slotpack_frame_bound(10, &longer.known) == 0);
        options.size = offsetof(slotpack_frame_options, threads); /* before the last field */
        CHECK(slotpack_frame_compressor_start(compressor, &options).error ==
              SLOTPACK_FRAME_ERROR_BAD_ARGUMENT);
        options.size = sizeof options;
        slotpack_frame_compressor_free(compressor);
        index = slotpack_frame_index_create();
        CHECK(slotpack_frame_index_read_buffer(index, frame, frame_size).error ==
              SLOTPACK_FRAME_ERROR_NONE);
        memset(&longer_summary, 0, sizeof longer_summary);
        longer_summary.known.size = sizeof longer_summary;
        /* A marker that must survive: the summary is filled in, but neither the unknown field nor
           the caller's size may change. */
        longer_summary.newer_field = 99;
        slotpack_frame_index_summary(index, &longer_summary.known);
        CHECK(longer_summary.known.original == SIZE && longer_summary.newer_field == 99);
        CHECK(longer_summary.known.size == sizeof longer_summary);
        summary.size = 8;
        /* The earlier summary left 1 here, so a different number is needed to show that a struct
           announced as 8 bytes isn't written at all. */
        summary.frames = 12345;
        slotpack_frame_index_summary(index, &summary);
        CHECK(summary.frames == 12345);
        summary.size = sizeof summary;
        slotpack_frame_index_free(index);
    }

    /* One frame, then no more: the bytes after it are left alone. */
    {
        slotpack_frame_decompress_options single;
        size_t consumed = 0;
        unsigned char* two = malloc(2 * frame_size);
        CHECK(two != NULL);
        memcpy(two, frame, frame_size);
        memcpy(two + frame_size, frame, frame_size);
        slotpack_frame_decompress_options_init(&single);
        single.single_frame = 1;
        /* The output has room for just one frame's content, and consumed tells the caller where
           the next frame begins. */
        r = slotpack_frame_decompress_with(two, 2 * frame_size, out, SIZE, &single, &consumed);
        CHECK(r.error == SLOTPACK_FRAME_ERROR_NONE && r.size == SIZE && consumed == frame_size);
        decompressor = slotpack_frame_decompressor_create();
        CHECK(slotpack_frame_decompressor_start_with(decompressor, &single).error ==
              SLOTPACK_FRAME_ERROR_NONE);
        /* One call gets both frames and the end flag, yet must stop after the first with done set. */
        s = slotpack_frame_decompress_stream(decompressor, two, 2 * frame_size, out, SIZE, 1);
        CHECK(s.error == SLOTPACK_FRAME_ERROR_NONE && s.done && s.consumed == frame_size);
        single.size = 4;
        CHECK(slotpack_frame_decompressor_start_with(decompressor, &single).error ==
              SLOTPACK_FRAME_ERROR_BAD_ARGUMENT);
        slotpack_frame_decompressor_free(decompressor);
        free(two);
    }

    /* Errors and their texts. */
    r = slotpack_frame_decompress(frame, frame_size - 1, out, SIZE, 1);
    CHECK(r.error == SLOTPACK_FRAME_ERROR_TRUNCATED);
    /* The returned length leaves out the terminating zero: 18 for this text, with the block number
       7 written into it. */
    CHECK(slotpack_frame_error_message(SLOTPACK_FRAME_ERROR_CORRUPT_BLOCK, 7, message,
                                       sizeof message) == strlen("block 7 is corrupt"));
    CHECK(strcmp(message, "block 7 is corrupt") == 0);
    free(frame);
    if (failures == 0) printf("slotpack frame C API: all checks passed\n");
    /* The macros come from the header and the functions from the linked library, so a mismatched
       pair shows up here. */
    CHECK(strcmp(slotpack_frame_version(), SLOTPACK_VERSION_STRING) == 0);
    CHECK(slotpack_frame_version_number() == SLOTPACK_VERSION_NUMBER);
    /* Not the count itself: an exit status keeps only 8 bits on POSIX systems, so 256 failures
       would read as success. */
    return failures == 0 ? 0 : 1;
}
