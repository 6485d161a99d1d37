/* The vlx library through callbacks, from C: the push encoder against the
 * vlx program on canonical WAV files (levels, sample formats, lengths,
 * thread counts, an announced or an open length, pieces of every size),
 * files opened through read/seek/size over memory against the same files
 * opened by name (properties, header, tag, samples, frames, cut files),
 * and hostile callbacks on both sides.
 * Usage: io_test VLX_BINARY WORK_DIR */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlx.h>

/* Checks the callback interface from both ends: samples pushed into the encoder must become the
   bytes the program writes, and a file served by callbacks must read like the same bytes opened by
   name. Both ends work on a memory_file, which the mem_ functions offer to the library through
   MEMORY_IO and which can misbehave from a chosen call on. One group of helpers makes samples and
   the two encodings, another decodes by either route into a struct that can be compared. Failures
   are counted and the run goes on. The file names are reused from test to test, so the tests
   cannot run side by side in one folder. */
static int failures = 0;

/* The line printed is that of the CHECK itself, so a failure inside a helper such as decode_all
   does not show its caller. The message arguments are evaluated only when the condition is false. */
#define CHECK(condition, ...)                                    \
    do {                                                         \
        if (!(condition)) {                                      \
            failures++;                                          \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                        \
            fputc('\n', stderr);                                 \
        }                                                        \
    } while (0)

static const char* vlx_binary;
/* wav_name and orq_name hold the input and output of the latest program_output call, which
   overwrites both. Tests also tag orq_name in place and read it again. */
static char wav_name[1024], orq_name[1024], cut_name[1024];

/* test_frames checks that the library reports this same number. Many lengths in the tables are
   built from it, to end just before, on or just after a frame boundary. */
#define BLOCKS_PER_FRAME 294912

/* ---- a file in memory, with the ways a callback may misbehave ---- */

enum fault {
    FAULT_NONE,
    FAULT_READ_TOO_MANY,  /* the read reports one byte more than asked */
    FAULT_READ_NEGATIVE,  /* the read reports -7 */
    FAULT_READ_HUGE,      /* the read reports far more than asked */
    FAULT_READ_GARBAGE,   /* a short read, the rest of the buffer garbage (legal) */
    FAULT_READ_TRICKLE,   /* a byte per read (legal) */
    FAULT_READ_ENDS,      /* the read reports the end early */
    FAULT_SEEK_FAILS,     /* the seek fails */
    FAULT_SIZE_NEGATIVE,  /* the size is unknown */
    FAULT_WRITE_SHORT,    /* the write reports one byte fewer */
    FAULT_WRITE_TOO_MANY, /* the write reports one byte more */
    FAULT_WRITE_NEGATIVE, /* the write reports -1 */
};

/* One position serves reading and writing, as in a stdio stream. size is the end of the file and
   capacity the allocated room. The allocation changes only in mem_write, so a file that is only
   read may point data at bytes owned by someone else. */
struct memory_file {
    unsigned char* data;
    int64_t size, capacity, position;
    enum fault fault;
    int64_t fault_from; /* the fault starts at the call with this number */
    int64_t calls;      /* calls of the faulty kind so far */
};

/* Decides whether this call misbehaves and counts it. The kind is compared first, so a seek does
   not advance the count of a read fault. Callers with a single fault to offer pass it three times. */
static int faulty(struct memory_file* f, enum fault a, enum fault b, enum fault c) {
    const enum fault k = f->fault;
    if (k != a && k != b && k != c) return 0;
    /* The old count is compared: with fault_from at 3, calls 0, 1 and 2 behave and the fourth and
       later ones do not. */
    return f->calls++ >= f->fault_from;
}

/* Serves bytes from the current position and returns how many, 0 at the end. The faults differ in
   what they falsify: the count, the end of the data, or the part of the buffer beyond the count. */
static int64_t mem_read(void* user, void* buffer, int64_t size) {
    struct memory_file* f = user;
    /* The count is limited first by what is left and then by what was asked for. */
    int64_t n = f->size - f->position;
    if (n > size) n = size;
    if (n < 0) n = 0;
    /* This does not go through faulty(): a byte at a time is legal and applies from the first read
       on. A count of 0 stays 0, so the end is still seen. */
    if (f->fault == FAULT_READ_TRICKLE && n > 1) n = 1;
    if (faulty(f, FAULT_READ_TOO_MANY, FAULT_READ_NEGATIVE, FAULT_READ_HUGE)) {
        /* The lie is in the returned count alone. No more than the available bytes are copied, so
           the caller's buffer is not overrun, and the position does not move. */
        if (n) memcpy(buffer, f->data + f->position, (size_t)n);
        if (f->fault == FAULT_READ_NEGATIVE) return -7;
        /* Both values are above the request even when fewer bytes were left in the file, so the
           count alone gives the lie away. */
        return f->fault == FAULT_READ_HUGE ? size + (1 << 30) : size + 1;
    }
    if (faulty(f, FAULT_READ_ENDS, FAULT_READ_ENDS, FAULT_READ_ENDS)) return 0;
    if (f->fault == FAULT_READ_GARBAGE && n > 1) {
        /* Rounded up, so at least one byte is delivered and the reader makes progress. With 5
           bytes left and 8 asked for, 3 are real and the other 5 are filler. */
        const int64_t half = (n + 1) / 2;
        memcpy(buffer, f->data + f->position, (size_t)half);
        /* The filler covers the rest of the requested size, so a reader that uses the buffer
           beyond the returned count gets wrong data and fails the comparison. */
        memset((unsigned char*)buffer + half, 0xA5, (size_t)(size - half));
        f->position += half;
        return half;
    }
    if (n) memcpy(buffer, f->data + f->position, (size_t)n);
    f->position += n;
    return n;
}

/* An offset equal to the size is accepted, as it is the place where appending goes on; one beyond
   it is refused, so a file never gets a gap. */
static int32_t mem_seek(void* user, int64_t offset) {
    struct memory_file* f = user;
    if (faulty(f, FAULT_SEEK_FAILS, FAULT_SEEK_FAILS, FAULT_SEEK_FAILS)) return -1;
    if (offset < 0 || offset > f->size) return -1;
    f->position = offset;
    return 0;
}

/* This fault ignores fault_from and applies to every call. */
static int64_t mem_size(void* user) {
    struct memory_file* f = user;
    if (f->fault == FAULT_SIZE_NEGATIVE) return -1;
    return f->size;
}

/* Writes at the position, over existing bytes or past the end, and grows the buffer as needed. The
   caller of the test owns data and frees it once the encoder is gone. */
static int64_t mem_write(void* user, const void* data, int64_t size) {
    struct memory_file* f = user;
    const int64_t end = f->position + size;
    if (end > f->capacity) {
        /* Starts at 4096 because doubling 0 would never get anywhere. An end at 10000 takes 4096
           to 8192 and then 16384. */
        int64_t capacity = f->capacity ? f->capacity : 4096;
        while (capacity < end) capacity *= 2;
        f->data = realloc(f->data, (size_t)capacity);
        f->capacity = capacity;
    }
    memcpy(f->data + f->position, data, (size_t)size);
    f->position = end;
    /* After a seek back, a write may end inside the file, and the file must keep its length then. */
    if (end > f->size) f->size = end;
    /* The bytes are stored before the fault is decided, so only the reported count is wrong, not
       the content. */
    if (faulty(f, FAULT_WRITE_SHORT, FAULT_WRITE_TOO_MANY, FAULT_WRITE_NEGATIVE)) {
        if (f->fault == FAULT_WRITE_NEGATIVE) return -1;
        return f->fault == FAULT_WRITE_SHORT ? size - 1 : size + 1;
    }
    return size;
}

/* The initializer is positional and so follows the member order of vlx_io. Tests that need a
   callback missing change a copy. */
static const vlx_io MEMORY_IO = {mem_read, mem_seek, mem_size, mem_write};

/* ---- files and samples ---- */

static long load(const char* name, unsigned char** contents) {
    FILE* f = fopen(name, "rb");
    *contents = NULL;
    if (f == NULL) return -1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    *contents = malloc(size > 0 ? (size_t)size : 1);
    const size_t got = fread(*contents, 1, (size_t)size, f);
    fclose(f);
    /* A short read gives -1 with the buffer still allocated, while a file that does not open
       leaves NULL; free() accepts either. */
    return got == (size_t)size ? size : -1;
}

static int save(const char* name, const void* data, size_t size) {
    FILE* f = fopen(name, "wb");
    if (f == NULL) return -1;
    const size_t put = fwrite(data, 1, size, f);
    /* fclose comes first so that the file is closed even after a short write. Its result counts
       because buffered bytes may reach the disk only then. */
    return fclose(f) == 0 && put == size ? 0 : -1;
}

/* Stores the low bytes of v, lowest first, and drops the rest. A negative sample cast to uint32_t
   keeps its two's complement form this way: -2 in three bytes is FE FF FF. Callers use 1 to 4
   bytes, so the shift stays below 32. */
static void put_le(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(v >> (8 * i));
}

/* Deterministic audio that the predictors neither find trivial nor hopeless:
 * two slow waves per channel plus a little noise, in the WAV layout. */
static unsigned char* make_samples(int channels, int bits, int64_t blocks) {
    const int bytes = bits / 8;
    /* The extra byte keeps the request above zero. */
    unsigned char* pcm = malloc((size_t)(blocks * channels * bytes) + 1);
    uint32_t noise = 12345u;
    for (int64_t b = 0; b < blocks; b++) {
        for (int c = 0; c < channels; c++) {
            /* Unsigned arithmetic wraps by definition, so the sequence is the same on every run
               and machine. */
            noise = noise * 1103515245u + 12345u;
            const int64_t t = b * (c + 3);
            /* A triangle between -500 and 500 that repeats every 2000 steps of t. The factor c + 3
               gives the channels different speeds, so they are not copies of each other. */
            const int64_t tri = (t % 2000) < 1000 ? (t % 2000) - 500 : 1500 - (t % 2000);
            const int64_t saw = (b * 7 + c * 100) % 613 - 306;
            /* The parts reach 20000, 7650 and 32 at most, so v stays within 27682 either way and
               fits 16 bits. Larger factors here would have to be checked against all three sample
               sizes. */
            int64_t v = tri * 40 + saw * 25 + (int64_t)((noise >> 16) % 64) - 32;
            unsigned char* p = pcm + (b * channels + c) * bytes;
            /* 8-bit WAV samples are unsigned around 128, and v / 256 stays within 108, giving 20
               to 236. The wider formats are signed; for 24 bits, 27682 * 200 = 5536400 is below
               the limit of 8388607. */
            if (bits == 8) put_le(p, (uint32_t)(128 + v / 256), 1);
            else if (bits == 16) put_le(p, (uint32_t)(int32_t)v, 2);
            else put_le(p, (uint32_t)(int32_t)(v * 200), 3);
        }
    }
    return pcm;
}

/* Writes the plain 44-byte PCM header and the samples behind it, and returns 0 only if everything
   was written and the file closed without an error. */
static int write_canonical_wav(const char* name, int rate, int channels, int bits,
                               const unsigned char* pcm, int64_t blocks) {
    const uint32_t align = (uint32_t)(channels * bits / 8);
    const uint32_t data = (uint32_t)(blocks * align);
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    /* The RIFF size counts what follows its own field: the remaining 36 of the 44 header bytes and
       the data. */
    put_le(h + 4, data + 36, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, (uint32_t)channels, 2);
    put_le(h + 24, (uint32_t)rate, 4);
    put_le(h + 28, (uint32_t)rate * align, 4);
    put_le(h + 32, align, 2);
    put_le(h + 34, (uint32_t)bits, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
    FILE* f = fopen(name, "wb");
    if (f == NULL) return -1;
    const int ok = fwrite(h, 1, 44, f) == 44 && fwrite(pcm, 1, data, f) == data;
    return fclose(f) == 0 && ok ? 0 : -1;
}

/* The program's compressed file of the canonical WAV of `pcm`. */
static long program_output(int rate, int channels, int bits, const unsigned char* pcm,
                           int64_t blocks, int level, int threads, unsigned char** contents) {
    *contents = NULL;
    if (write_canonical_wav(wav_name, rate, channels, bits, pcm, blocks) != 0) return -1;
    /* Without this, a run that wrote nothing could pass off the file of an earlier row as its own. */
    remove(orq_name);
    char command[3300];
    /* The program's messages are thrown away, so a failure shows only in its exit status. */
    snprintf(command, sizeof command, "'%s' '%s' '%s' -c%d -j%d >/dev/null 2>&1", vlx_binary,
             wav_name, orq_name, level, threads);
    if (system(command) != 0) return -1;
    return load(orq_name, contents);
}

/* Encodes through callbacks in pieces of `piece` blocks (the last piece
 * shorter), announcing the length first when `announce`. */
static int32_t push_encode(struct memory_file* out, int rate, int channels, int bits,
                           const unsigned char* pcm, int64_t blocks, int level, int threads,
                           int announce, int64_t piece, const char* title) {
    /* A value no check expects, so an encoder that is refused without an error code being set does
       not look like a success. */
    int32_t error = -123;
    vlx_encoder* e = vlx_encoder_new(&MEMORY_IO, out, rate, channels, bits, level, threads, &error);
    if (e == NULL) return error;
    /* The length and the tag are given before the first write, because announcing a length later
       is refused, as test_encoder_arguments checks. */
    int32_t result = announce ? vlx_encoder_expect_blocks(e, blocks) : VLX_OK;
    if (title && result == VLX_OK) result = vlx_encoder_set_tag_string(e, "Title", title);
    const int64_t align = channels * bits / 8;
    for (int64_t done = 0; done < blocks && result == VLX_OK; done += piece) {
        /* The last piece is whatever remains: 20000 blocks in pieces of 777 are 25 full pieces and
           one of 575. The loop ends at the first error, which is the result returned. */
        const int64_t n = blocks - done < piece ? blocks - done : piece;
        result = vlx_encoder_write(e, pcm + done * align, n);
    }
    /* Skipped after an error, so that the earlier code is not replaced by the one from finishing. */
    if (result == VLX_OK) result = vlx_encoder_finish(e);
    vlx_encoder_free(e);
    return result;
}

/* ---- the encoder against the program ---- */

static void test_encoder_bytes(void) {
    static const struct {
        int rate, channels, bits, level, threads, announce;
        int64_t blocks, piece;
    } cases[] = {
        /* every level, a frame and a bit, pushed in odd pieces */
        {44100, 2, 16, 1000, 1, 1, BLOCKS_PER_FRAME + 1001, 4099},
        {44100, 2, 16, 2000, 1, 0, BLOCKS_PER_FRAME + 1001, 4099},
        {44100, 2, 16, 3000, 1, 1, BLOCKS_PER_FRAME + 1001, 65536},
        {44100, 2, 16, 4000, 2, 1, 20000, 777},
        {44100, 2, 16, 5000, 2, 0, 12000, 12000},
        /* every sample format, one frame and many */
        {8000, 1, 8, 2000, 1, 1, 3000, 1},
        {8000, 1, 8, 2000, 3, 0, 3 * BLOCKS_PER_FRAME + 5, 100000},
        {22050, 2, 8, 1000, 2, 1, 2 * BLOCKS_PER_FRAME, BLOCKS_PER_FRAME},
        {48000, 1, 16, 3000, 1, 0, 70000, 70000},
        {48000, 1, 16, 2000, 4, 1, 2 * BLOCKS_PER_FRAME + 17, 300000},
        {96000, 1, 24, 2000, 1, 1, 9999, 1234},
        {96000, 2, 24, 1000, 3, 0, 2 * BLOCKS_PER_FRAME - 1, 50000},
        {44100, 2, 24, 2000, 2, 1, BLOCKS_PER_FRAME, 7},
        /* a single block, and the thread count chosen by the library */
        {44100, 2, 16, 2000, 0, 1, 1, 1},
        {44100, 1, 16, 1000, 0, 0, 2 * BLOCKS_PER_FRAME + 3, 99999},
    };
    /* Program and encoder get the same samples, level and thread count. The program reads a whole
       WAV file while the encoder sees pieces, so equal bytes show that the cutting leaves no trace
       in the output. */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        unsigned char* pcm = make_samples(cases[i].channels, cases[i].bits, cases[i].blocks);
        unsigned char* expected = NULL;
        const long expected_size =
            program_output(cases[i].rate, cases[i].channels, cases[i].bits, pcm, cases[i].blocks,
                           cases[i].level, cases[i].threads, &expected);
        CHECK(expected_size > 0, "row %zu: the program did not compress", i);
        /* All zero means an empty file without a fault; mem_write allocates the buffer. */
        struct memory_file out = {0};
        const int32_t result =
            push_encode(&out, cases[i].rate, cases[i].channels, cases[i].bits, pcm,
                        cases[i].blocks, cases[i].level, cases[i].threads, cases[i].announce,
                        cases[i].piece, NULL);
        CHECK(result == VLX_OK, "row %zu: encoder result %d", i, (int)result);
        /* The sizes and the pointer are checked before memcmp, which would otherwise read past the
           shorter buffer or through NULL. */
        CHECK(out.size == expected_size && expected != NULL &&
                  memcmp(out.data, expected, (size_t)expected_size) == 0,
              "row %zu: %lld bytes differ from the program's %ld", i, (long long)out.size,
              expected_size);
        free(out.data);
        free(expected);
        free(pcm);
    }
}

/* A tag given to the encoder ends the file as a tag save on the program's
 * file does; the file then reads back with the field. */
static void test_encoder_tag(void) {
    static const char* const titles[] = {"x", "A title long enough to take more than the "
                                              "128 bytes of the terminator that may end a file",
                                         ""};
    /* Each row tags the program's file by name and gives the same title to the encoder. The empty
       title is a removal when set by name, so the encoder must accept it and leave no field
       either. */
    for (size_t i = 0; i < sizeof titles / sizeof titles[0]; i++) {
        const int64_t blocks = 5000 + 3 * (int64_t)i;
        unsigned char* pcm = make_samples(2, 16, blocks);
        unsigned char* expected = NULL;
        long expected_size = program_output(44100, 2, 16, pcm, blocks, 2000, 1, &expected);
        vlx_file* named = vlx_open(orq_name, NULL);
        CHECK(named && vlx_tag_set_string(named, "Title", titles[i]) == VLX_OK &&
                  vlx_tag_save(named, 0) == VLX_OK,
              "tag row %zu: saving by name", i);
        vlx_close(named);
        /* These are the bytes from before the tag was saved. The file has changed on disk since,
           so it is loaded again after vlx_close. */
        free(expected);
        expected_size = load(orq_name, &expected);
        struct memory_file out = {0};
        /* The middle row announces its length and the other two do not, so the tag is tried both
           ways. */
        const int32_t result = push_encode(&out, 44100, 2, 16, pcm, blocks, 2000, 1, (int)(i % 2),
                                           1000, titles[i]);
        CHECK(result == VLX_OK, "tag row %zu: encoder result %d", i, (int)result);
        CHECK(out.size == expected_size && memcmp(out.data, expected, (size_t)out.size) == 0,
              "tag row %zu: %lld bytes against %ld saved by name", i, (long long)out.size,
              expected_size);
        free(out.data);
        free(expected);
        free(pcm);
    }
}

/* Starts with encoders that must be refused, each row wrong in one respect. Then it misuses a
   valid one, in an order where the early refusals leave it usable and the finish that comes too
   soon makes its failure permanent. */
static void test_encoder_arguments(void) {
    static const struct {
        /* A 0 in with_write or with_seek takes that callback out of the copied vlx_io. */
        int rate, channels, bits, level, threads, with_write, with_seek;
        int32_t expected;
    } cases[] = {
        {44100, 3, 16, 2000, 1, 1, 1, VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT},
        {44100, 0, 16, 2000, 1, 1, 1, VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT},
        {44100, 2, 32, 2000, 1, 1, 1, VLX_ERROR_UNSUPPORTED_BIT_DEPTH},
        {44100, 2, 12, 2000, 1, 1, 1, VLX_ERROR_UNSUPPORTED_BIT_DEPTH},
        {0, 2, 16, 2000, 1, 1, 1, VLX_ERROR_UNSUPPORTED_SAMPLE_RATE},
        {44100, 2, 16, 2500, 1, 1, 1, VLX_ERROR_INVALID_FUNCTION_PARAMETER},
        {44100, 2, 16, 2000, -1, 1, 1, VLX_ERROR_INVALID_FUNCTION_PARAMETER},
        {44100, 2, 16, 2000, 1, 0, 1, VLX_ERROR_BAD_PARAMETER},
        {44100, 2, 16, 2000, 1, 1, 0, VLX_ERROR_BAD_PARAMETER},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        vlx_io io = MEMORY_IO;
        if (!cases[i].with_write) io.write = NULL;
        if (!cases[i].with_seek) io.seek = NULL;
        struct memory_file out = {0};
        int32_t error = 0;
        vlx_encoder* e = vlx_encoder_new(&io, &out, cases[i].rate, cases[i].channels,
                                         cases[i].bits, cases[i].level, cases[i].threads, &error);
        CHECK(e == NULL && error == cases[i].expected, "argument row %zu: error %d", i,
              (int)error);
        vlx_encoder_free(e);
        /* The arguments must be refused before anything is written, so that a caller is not left
           with half a header. */
        CHECK(out.size == 0, "argument row %zu: wrote %lld bytes", i, (long long)out.size);
    }
    CHECK(vlx_encoder_new(NULL, NULL, 44100, 2, 16, 2000, 1, NULL) == NULL, "a NULL io");

    /* Misuse of a valid encoder. */
    unsigned char pcm[16] = {0};
    struct memory_file out = {0};
    int32_t error = 0;
    vlx_encoder* e = vlx_encoder_new(&MEMORY_IO, &out, 44100, 2, 16, 2000, 1, &error);
    CHECK(e != NULL, "a valid encoder: %d", (int)error);
    /* This refusal and those up to the missing name do not stick: the same encoder then has to
       accept a length of 3 and two blocks. */
    CHECK(vlx_encoder_finish(e) == VLX_ERROR_BAD_PARAMETER, "finishing without audio");
    CHECK(vlx_encoder_write(e, NULL, 2) == VLX_ERROR_BAD_PARAMETER, "NULL samples");
    CHECK(vlx_encoder_write(e, pcm, -1) == VLX_ERROR_BAD_PARAMETER, "a negative count");
    CHECK(vlx_encoder_expect_blocks(e, 0) == VLX_ERROR_INVALID_FUNCTION_PARAMETER, "expect 0");
    CHECK(vlx_encoder_expect_blocks(e, 600000000) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "expect more than the format holds");
    CHECK(vlx_encoder_set_tag_string(e, NULL, "x") == VLX_ERROR_BAD_PARAMETER, "NULL name");
    CHECK(vlx_encoder_expect_blocks(e, 3) == VLX_OK, "expect 3");
    /* pcm has 16 bytes, four blocks of two 16-bit channels, so writes of one or two blocks stay
       inside it. */
    CHECK(vlx_encoder_write(e, pcm, 2) == VLX_OK, "two blocks");
    CHECK(vlx_encoder_expect_blocks(e, 2) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "expect after a write");
    /* Three blocks were announced and two came. An encoder given a length has to refuse to finish
       short of it, and the write that follows must get the same error. */
    CHECK(vlx_encoder_finish(e) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "finishing short of the announced length");
    CHECK(vlx_encoder_write(e, pcm, 1) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "the failure sticks");
    vlx_encoder_free(e);
    free(out.data);

    /* Starts over with an empty file, since the old buffer was just freed and its pointer must not
       be written through again. */
    out = (struct memory_file){0};
    e = vlx_encoder_new(&MEMORY_IO, &out, 44100, 2, 16, 2000, 1, &error);
    CHECK(vlx_encoder_expect_blocks(e, 1) == VLX_OK, "expect 1");
    /* One block was announced and two are offered in a single call, so the limit has to be checked
       against the size of the write and not just between writes. */
    CHECK(vlx_encoder_write(e, pcm, 2) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "writing past the announced length");
    vlx_encoder_free(e);
    free(out.data);
    vlx_encoder_free(NULL);
}

/* Writes that fail or lie, and seeks that fail, at the first call and later
 * ones, with an announced length (output as it comes) and without. */
static void test_encoder_hostile(void) {
    static const struct {
        enum fault fault;
        /* Counted from 0 over calls of the faulty kind, so 3 lets three writes succeed first. */
        int64_t from;
    } cases[] = {
        {FAULT_WRITE_SHORT, 0},    {FAULT_WRITE_SHORT, 3},    {FAULT_WRITE_TOO_MANY, 0},
        {FAULT_WRITE_TOO_MANY, 2}, {FAULT_WRITE_NEGATIVE, 0}, {FAULT_WRITE_NEGATIVE, 1},
        {FAULT_SEEK_FAILS, 0},
    };
    /* Two full frames and ten more blocks, 589834 in all, so that there is output left to write
       for the faults that begin later. */
    const int64_t blocks = 2 * BLOCKS_PER_FRAME + 10;
    unsigned char* pcm = make_samples(1, 8, blocks);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        for (int announce = 0; announce < 2; announce++) {
            for (int threads = 1; threads <= 2; threads++) {
                struct memory_file out = {0};
                out.fault = cases[i].fault;
                out.fault_from = cases[i].from;
                /* Odd rows also carry a tag, so faults are met with and without one. push_encode
                   frees the encoder after an error too, and the partial output remains to be freed
                   here. */
                const int32_t result =
                    push_encode(&out, 8000, 1, 8, pcm, blocks, 1000, threads, announce, 65536,
                                i % 2 ? "t" : NULL);
                /* A failed seek is reported as a write error as well: to the caller, both mean
                   that the output could not be completed. */
                CHECK(result == VLX_ERROR_IO_WRITE,
                      "hostile row %zu, announce %d, threads %d: result %d", i, announce,
                      threads, (int)result);
                free(out.data);
            }
        }
    }
    free(pcm);
}

/* ---- reading through callbacks against reading by name ---- */

struct decoded {
    /* open_error comes from the function that opened the file, the rest from decode_all. If the
       open failed, samples is NULL and properties, header, title and decoded are not set, so they
       must not be read. */
    int32_t open_error, decode_result, decoded;
    vlx_properties properties;
    unsigned char header[64];
    char title[64];
    unsigned char* samples;
};

/* Collects what a reader offers, so that two routes to the same bytes can be compared afterwards.
   It accepts the NULL of a failed open and sets just the result and the samples then. The caller
   frees the samples. */
static void decode_all(vlx_file* f, struct decoded* d) {
    d->decode_result = VLX_ERROR_UNDEFINED;
    d->samples = NULL;
    if (f == NULL) return;
    CHECK(vlx_get_properties(f, &d->properties) == VLX_OK, "properties");
    /* The comparison covers all 64 bytes, so those the library does not fill need a known value. */
    memset(d->header, 0, sizeof d->header);
    vlx_get_wav_header(f, d->header, sizeof d->header);
    /* Without such a field the call still leaves an empty string, so the titles can be compared in
       either case. */
    vlx_tag_get_string(f, "Title", d->title, sizeof d->title);
    const int64_t bytes = (int64_t)d->properties.total_blocks * d->properties.block_align;
    /* The extra byte keeps the request above zero for a file without blocks, since NULL samples
       stand for a file that did not open. */
    d->samples = calloc((size_t)bytes + 1, 1);
    d->decode_result =
        vlx_decode_blocks(f, 0, d->properties.total_blocks, d->samples, &d->decoded);
}

/* Checks the two results before the contents, so that a route that opens where the other fails is
   reported even though there is nothing further to compare. */
static void compare_decoded(const struct decoded* a, const struct decoded* b, const char* what) {
    CHECK(a->open_error == b->open_error, "%s: open %d against %d", what, (int)a->open_error,
          (int)b->open_error);
    CHECK(a->decode_result == b->decode_result, "%s: decode %d against %d", what,
          (int)a->decode_result, (int)b->decode_result);
    /* A failed open leaves the remaining fields unset, so the comparison ends here. */
    if (a->samples == NULL || b->samples == NULL) return;
    CHECK(memcmp(&a->properties, &b->properties, sizeof a->properties) == 0, "%s: properties",
          what);
    CHECK(memcmp(a->header, b->header, sizeof a->header) == 0, "%s: WAV header", what);
    CHECK(strcmp(a->title, b->title) == 0, "%s: title %s against %s", what, a->title, b->title);
    /* Only the blocks reported as decoded are compared, since a cut file may yield fewer than its
       header promises. The counts are compared first, so one length is right for both buffers. */
    CHECK(a->decoded == b->decoded &&
              memcmp(a->samples, b->samples,
                     (size_t)a->decoded * (size_t)a->properties.block_align) == 0,
          "%s: samples", what);
}

static void open_by_name(const char* name, struct decoded* d) {
    vlx_file* f = vlx_open(name, &d->open_error);
    decode_all(f, d);
    vlx_close(f);
}

/* Serves the bytes through MEMORY_IO. size may be less than the buffer holds, which imitates a cut
   file without copying it. The cast removes const because the struct also serves writers; the
   reading callbacks do not change the data. */
static void open_by_io(const unsigned char* data, int64_t size, enum fault fault, int64_t from,
                       struct decoded* d) {
    /* The library keeps a pointer to this local, so the file has to be closed before the function
       returns. */
    struct memory_file in = {(unsigned char*)data, size, size, 0, fault, from, 0};
    vlx_file* f = vlx_open_io(&MEMORY_IO, &in, &d->open_error);
    decode_all(f, d);
    vlx_close(f);
}

/* Makes a compressed file with a title, leaves it under orq_name and returns the same bytes, so
   that both routes can read it. The caller frees the result and the samples behind pcm_out. */
static unsigned char* tagged_file(int64_t blocks, long* size, unsigned char** pcm_out) {
    unsigned char* pcm = make_samples(2, 16, blocks);
    unsigned char* data = NULL;
    program_output(44100, 2, 16, pcm, blocks, 2000, 2, &data);
    /* These bytes have no tag yet. The call was needed for the file it leaves behind, which is
       tagged by name next. */
    free(data);
    vlx_file* f = vlx_open(orq_name, NULL);
    CHECK(f && vlx_tag_set_string(f, "Title", "Callbacks") == VLX_OK && vlx_tag_save(f, 0) == 0,
          "tagging the reference file");
    vlx_close(f);
    *size = load(orq_name, &data);
    *pcm_out = pcm;
    return data;
}

/* The same bytes by name and through callbacks, whole and cut at a table of
 * lengths, and through legal but awkward reads. */
static void test_reader_matches_files(void) {
    /* 594145 blocks: two full frames and a short third one. */
    const int64_t blocks = 2 * BLOCKS_PER_FRAME + 4321;
    unsigned char* pcm = NULL;
    long size = 0;
    unsigned char* data = tagged_file(blocks, &size, &pcm);
    struct decoded by_name, by_io;
    open_by_name(orq_name, &by_name);
    /* A block is 4 bytes here, two channels of 16 bits. Checking against the samples first makes
       the named file a sound reference for the comparisons below. */
    CHECK(by_name.decode_result == VLX_OK && by_name.decoded == blocks &&
              memcmp(by_name.samples, pcm, (size_t)(blocks * 4)) == 0,
          "the named file decodes to its samples");
    CHECK(strcmp(by_name.title, "Callbacks") == 0, "the named file's title");
    /* (A byte per read is slow: that one reads a short file below.) */
    static const enum fault legal[] = {FAULT_NONE, FAULT_READ_GARBAGE};
    for (size_t i = 0; i < sizeof legal / sizeof legal[0]; i++) {
        open_by_io(data, size, legal[i], 0, &by_io);
        char what[64];
        snprintf(what, sizeof what, "legal reads %zu", i);
        compare_decoded(&by_io, &by_name, what);
        free(by_io.samples);
    }
    free(by_name.samples);

    /* From an empty file to one that lacks a single byte. No result is laid down for any cut; the
       two routes just have to agree on it. */
    const long cuts[] = {0, 3, 31, 60, 200, size / 2, size - 200, size - 1};
    for (size_t i = 0; i < sizeof cuts / sizeof cuts[0]; i++) {
        CHECK(save(cut_name, data, (size_t)cuts[i]) == 0, "writing a cut file");
        open_by_name(cut_name, &by_name);
        /* The full buffer is passed with the cut length, so a reader that ignored the reported
           size would find more data here than in the file on disk. */
        open_by_io(data, cuts[i], FAULT_NONE, 0, &by_io);
        char what[64];
        snprintf(what, sizeof what, "cut at %ld", cuts[i]);
        compare_decoded(&by_io, &by_name, what);
        free(by_name.samples);
        free(by_io.samples);
    }
    free(data);
    free(pcm);

    /* A short file read a byte at a time. */
    pcm = make_samples(1, 8, 3000);
    program_output(8000, 1, 8, pcm, 3000, 1000, 1, &data);
    size = load(orq_name, &data);
    open_by_name(orq_name, &by_name);
    open_by_io(data, size, FAULT_READ_TRICKLE, 0, &by_io);
    compare_decoded(&by_io, &by_name, "a byte per read");
    free(by_name.samples);
    free(by_io.samples);
    free(data);
    free(pcm);
}

/* Callbacks that fail or lie, from the first call and from later ones:
 * opening fails as for an unreadable file, decoding with a read error;
 * nothing crashes, and what decodes before the fault is right. */
static void test_reader_hostile(void) {
    const int64_t blocks = BLOCKS_PER_FRAME + 999;
    unsigned char* pcm = NULL;
    long size = 0;
    unsigned char* data = tagged_file(blocks, &size, &pcm);
    static const struct {
        enum fault fault;
        /* Counted from 0 over reads or seeks made while opening. The size fault does not use it. */
        int64_t from;
        int32_t open_error; /* expected from vlx_open_io */
    } cases[] = {
        {FAULT_READ_TOO_MANY, 0, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_READ_TOO_MANY, 3, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_READ_HUGE, 0, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_READ_NEGATIVE, 0, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_READ_NEGATIVE, 2, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_READ_ENDS, 1, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_SEEK_FAILS, 0, VLX_ERROR_INVALID_INPUT_FILE},
        {FAULT_SIZE_NEGATIVE, 0, VLX_ERROR_INVALID_INPUT_FILE},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        struct decoded d;
        open_by_io(data, size, cases[i].fault, cases[i].from, &d);
        CHECK(d.open_error == cases[i].open_error, "hostile open row %zu: %d", i,
              (int)d.open_error);
        /* The samples are NULL after the refusal that is expected here, which free() accepts. */
        free(d.samples);
    }

    /* Faults that begin once the file is open: count the calls the open
     * makes, then let the fault start at the next one. */
    static const enum fault later[] = {FAULT_READ_TOO_MANY, FAULT_READ_HUGE, FAULT_READ_NEGATIVE,
                                       FAULT_READ_ENDS, FAULT_SEEK_FAILS};
    for (size_t i = 0; i < sizeof later / sizeof later[0]; i++) {
        /* INT64_MAX keeps the fault from starting, while faulty() still counts the calls of its
           kind. */
        struct memory_file in = {data, size, size, 0, later[i], INT64_MAX, 0};
        int32_t error = 0;
        vlx_file* f = vlx_open_io(&MEMORY_IO, &in, &error);
        CHECK(f != NULL, "later row %zu: open %d", i, (int)error);
        if (f == NULL) continue;
        /* Each call first decodes a few blocks of the first frame (a seek
         * for the seek fault), then the fault starts. */
        int16_t head[400];
        int32_t got = 0;
        /* 100 blocks of 4 bytes fill the 400 bytes compared. This shows that the file decodes well
           before the fault begins. */
        CHECK(vlx_decode_blocks(f, 0, 100, head, &got) == VLX_OK && got == 100 &&
                  memcmp(head, pcm, 400) == 0,
              "later row %zu: the first blocks", i);
        /* calls is the number the next call will get, so that call is the first to fail, however
           many the open and the first decode needed. */
        in.fault_from = in.calls;
        /* The read faults go on from block 100. For the seek fault, decoding starts in the second
           frame, at block 294917, so that the reader has to move. */
        const int32_t first = later[i] == FAULT_SEEK_FAILS ? BLOCKS_PER_FRAME + 5 : 100;
        /* Everything up to the end: 994 blocks for the seek fault and 295811 for the others. */
        const int32_t count = (int32_t)(blocks - first);
        unsigned char* rest = malloc((size_t)count * 4);
        const int32_t result = vlx_decode_blocks(f, first, count, rest, &got);
        /* Either code is right: the fault may surface as a failed read, or as a frame that does
           not match its checksum because its data is incomplete. */
        CHECK(result == VLX_ERROR_IO_READ || result == VLX_ERROR_INVALID_CHECKSUM,
              "later row %zu: decoding gave %d", i, (int)result);
        free(rest);
        vlx_close(f);
    }
    free(data);
    free(pcm);

    CHECK(vlx_open_io(NULL, NULL, NULL) == NULL, "a NULL io");
    static const int missing[] = {0, 1, 2};
    /* Each round takes away one of the callbacks needed for reading. The user pointer is NULL, so
       the check has to come before any of the remaining ones is called, as they would dereference
       it. */
    for (size_t i = 0; i < sizeof missing / sizeof missing[0]; i++) {
        vlx_io io = MEMORY_IO;
        if (missing[i] == 0) io.read = NULL;
        if (missing[i] == 1) io.seek = NULL;
        if (missing[i] == 2) io.size = NULL;
        int32_t error = 0;
        CHECK(vlx_open_io(&io, NULL, &error) == NULL && error == VLX_ERROR_BAD_PARAMETER,
              "callback %zu missing: %d", i, (int)error);
    }
}

/* ---- frames ---- */

static void test_frames(void) {
    /* The expected frame counts are 1, 1, 1, 2 and 3: one block, part of a frame, exactly one, one
       block more, and three with the last one short by 7. */
    static const int64_t lengths[] = {1, 1000, BLOCKS_PER_FRAME, BLOCKS_PER_FRAME + 1,
                                      3 * BLOCKS_PER_FRAME - 7};
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        const int64_t blocks = lengths[i];
        unsigned char* pcm = make_samples(1, 8, blocks);
        struct memory_file file = {0};
        CHECK(push_encode(&file, 8000, 1, 8, pcm, blocks, 1000, 2, 1, 50000, NULL) == VLX_OK,
              "frames row %zu: encoding", i);
        /* Encoder and reader share this struct, and the position is still where the encoder left
           it. */
        file.position = 0;
        int32_t error = 0;
        vlx_file* f = vlx_open_io(&MEMORY_IO, &file, &error);
        CHECK(f != NULL, "frames row %zu: open %d", i, (int)error);
        if (f == NULL) continue;
        const int32_t frames = vlx_frame_count(f);
        /* Rounded up, so a partial frame counts: 294913 blocks give 589824 / 294912 = 2. */
        CHECK(frames == (blocks + BLOCKS_PER_FRAME - 1) / BLOCKS_PER_FRAME,
              "frames row %zu: %d frames", i, (int)frames);
        CHECK(vlx_blocks_per_frame(f) == BLOCKS_PER_FRAME, "frames row %zu: blocks per frame",
              i);
        /* Frame by frame, last frame first, so that every frame is a seek. */
        unsigned char* out = calloc((size_t)blocks, 1);
        int64_t total = 0;
        for (int32_t k = frames - 1; k >= 0; k--) {
            /* Preset to values no frame has, so a call that reports success without filling them
               is noticed. */
            int32_t first = -1, count = -1, got = 0;
            CHECK(vlx_frame_blocks(f, k, &first, &count) == VLX_OK, "frame %d", (int)k);
            CHECK(first == (int64_t)k * BLOCKS_PER_FRAME, "frames row %zu: frame %d starts at %d",
                  i, (int)k, (int)first);
            /* One block is one byte in 8-bit mono, so the block number also serves as the offset
               into out. */
            CHECK(vlx_decode_blocks(f, first, count, out + first, &got) == VLX_OK &&
                      got == count,
                  "frames row %zu: frame %d decodes", i, (int)k);
            total += count;
        }
        /* The total is checked as well, so that overlapping frames cannot pass because the bytes
           happen to be right. */
        CHECK(total == blocks && memcmp(out, pcm, (size_t)blocks) == 0,
              "frames row %zu: the frames hold the samples", i);
        /* Preset to 5 so that the zeros expected below must come from the refused call. */
        int32_t first = 5, count = 5;
        CHECK(vlx_frame_blocks(f, frames, &first, &count) == VLX_ERROR_BAD_PARAMETER &&
                  first == 0 && count == 0,
              "frames row %zu: past the last frame", i);
        CHECK(vlx_frame_blocks(f, -1, NULL, NULL) == VLX_ERROR_BAD_PARAMETER, "frame -1");
        /* The edit succeeds because it changes the tag in memory. Saving needs a file name to
           write to, so vlx_tag_save refuses a file opened through callbacks. */
        CHECK(vlx_tag_set_string(f, "Title", "t") == VLX_OK, "a tag edit in memory");
        CHECK(vlx_tag_save(f, 0) == VLX_ERROR_INVALID_OUTPUT_FILE, "no save through callbacks");
        vlx_close(f);
        free(out);
        /* Freed after vlx_close, since the reader takes its bytes from this buffer until then. */
        free(file.data);
        free(pcm);
    }
    /* Without a file the frame count is negative, not 0, so that it differs from that of an empty
       file. */
    CHECK(vlx_frame_count(NULL) < 0 && vlx_blocks_per_frame(NULL) == 0 &&
              vlx_frame_blocks(NULL, 0, NULL, NULL) != VLX_OK,
          "frames of no file");
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: io_test VLX_BINARY WORK_DIR\n");
        return 2;
    }
    vlx_binary = argv[1];
    snprintf(wav_name, sizeof wav_name, "%s/io.wav", argv[2]);
    snprintf(orq_name, sizeof orq_name, "%s/io.orq", argv[2]);
    snprintf(cut_name, sizeof cut_name, "%s/cut.orq", argv[2]);
    /* Picks tests by the words they are matched with below: a value of args,frames runs two of
       them. Without the variable all run, and if it is set but empty, none does. */
    const char* only = getenv("IO_TEST_ONLY");
    if (!only || strstr(only, "args")) test_encoder_arguments();
    if (!only || strstr(only, "bytes")) test_encoder_bytes();
    if (!only || strstr(only, "etag")) test_encoder_tag();
    if (!only || strstr(only, "ehostile")) test_encoder_hostile();
    if (!only || strstr(only, "match")) test_reader_matches_files();
    if (!only || strstr(only, "rhostile")) test_reader_hostile();
    if (!only || strstr(only, "frames")) test_frames();
    if (failures) fprintf(stderr, "%d failures\n", failures);
    return failures ? 1 : 0;
}
